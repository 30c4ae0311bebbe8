// Serialisation of the native error record.
#include "error.hpp"

namespace halvix {

void to_json(json& out, const AppError& error) {
    out = json{{"message", error.message}, {"source", error.source}, {"context", error.context}};
}

// The reference points into this object, so it must not be kept longer than the error itself.
const std::string& CommandError::message() const {
    if (const auto* text = std::get_if<std::string>(&value_))
        return *text;
    return std::get<AppError>(value_).message;
}

json CommandError::to_json() const {
    if (const auto* text = std::get_if<std::string>(&value_))
        return *text;
    // The record turns into a JSON object through the free to_json above.
    return std::get<AppError>(value_);
}

} // namespace halvix
