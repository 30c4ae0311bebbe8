// Header lookup and the ready-made answers.
#include "http/message.hpp"

#include <algorithm>
#include <cctype>

namespace halvix::http {

namespace {

// Names of different lengths never match. The characters are taken as unsigned because
// `std::tolower` is undefined for negative values.
bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

void Headers::set(std::string name, std::string value) {
    // Erasing comes first, while `name` still holds its text. The new field goes last: setting A
    // in A, B, A leaves B, A.
    std::erase_if(fields_, [&](const auto& field) { return same_name(field.first, name); });
    add(std::move(name), std::move(value));
}

// The view points into the stored field, so it must not be used after the headers change or go
// away.
std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [field, value] : fields_)
        if (same_name(field, name))
            return value;
    return std::nullopt;
}

const std::string& Request::param(std::string_view name) const {
    // Static, so the reference returned for a missing parameter stays valid; callers cannot tell
    // missing from empty.
    static const std::string none;
    auto it = params.find(name);
    return it == params.end() ? none : it->second;
}

Response text_response(unsigned status, std::string text) {
    Response response;
    response.status = status;
    response.headers.set("Content-Type", std::string(text_plain));
    response.body = std::move(text);
    return response;
}

Response json_response(unsigned status, const nlohmann::ordered_json& value) {
    Response response;
    response.status = status;
    response.headers.set("Content-Type", "application/json");
    // `dump` throws if a string in the value is not valid UTF-8.
    response.body = value.dump();
    return response;
}

Response empty_response(unsigned status) {
    Response response;
    response.status = status;
    return response;
}

} // namespace halvix::http
