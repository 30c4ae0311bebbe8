// The native error record and the error type every command body fails with.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace halvix {

using json = nlohmann::ordered_json;

// The structured error of the SMB commands; every other command fails with a plain text.
struct AppError {
    // Marks the native side as the origin; the page never reads it.
    static constexpr std::string_view native_source = "halvix-native";

    std::string message;
    std::string source;
    std::string context;

    AppError(std::string message, std::string_view context)
        : message(std::move(message)), source(native_source), context(context) {}

    const std::string& display() const { return message; }
};

void to_json(json& out, const AppError& error);

// What a failing command hands back to the page: a plain text, or an AppError record.
class CommandError {
public:
    CommandError(std::string text) : value_(std::move(text)) {}
    CommandError(const char* text) : value_(std::string(text)) {}
    CommandError(AppError error) : value_(std::move(error)) {}

    // The record's display text, or the text itself.
    const std::string& message() const;
    bool is_app_error() const { return std::holds_alternative<AppError>(value_); }
    json to_json() const;

private:
    std::variant<std::string, AppError> value_;
};

template <class T = void> using Outcome = std::expected<T, CommandError>;

inline std::unexpected<CommandError> fail(CommandError error) {
    return std::unexpected(std::move(error));
}

} // namespace halvix
