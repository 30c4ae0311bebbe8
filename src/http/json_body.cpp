// Reading a request body as one JSON value.
#include "http/json_body.hpp"

#include <algorithm>
#include <cctype>

#include "http/json_text.hpp"

namespace halvix::http {

namespace {

// Cuts parameters at the first semicolon, trims blanks and folds case, so "Application/JSON ;
// charset=utf-8" is compared as "application/json".
bool is_json_media_type(std::string_view value) {
    auto type = value.substr(0, value.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t'))
        type.remove_prefix(1);
    std::string lower(type);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!lower.starts_with("application/"))
        return false;
    auto subtype = std::string_view(lower).substr(std::string_view("application/").size());
    // The size test refuses a bare "+json", which is exactly 5 characters; "problem+json" passes.
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

} // namespace

// The checks run in a fixed order, so a request with the wrong type gets 415 even if its body
// failed too.
std::expected<nlohmann::ordered_json, Response> json_body(const Request& request, const EntryBound& bound) {
    auto content_type = request.headers.get("Content-Type");
    if (!content_type || !is_json_media_type(*content_type))
        return std::unexpected(text_response(415, "Expected request with `Content-Type: application/json`"));
    // Checked before parsing, because a body not taken in whole must be answered with the
    // failure's own status, not as malformed JSON.
    if (request.body_failure)
        return std::unexpected(
            text_response(request.body_failure->status,
                          "Failed to buffer the request body: " + request.body_failure->reason));
    auto value = read_json(request.body, bound.limit);
    // Here the route's own text replaces the reason from `read_json`; other faults pass that
    // reason on.
    if (!value && value.error().fault == JsonRefusal::Fault::too_many_entries)
        return std::unexpected(text_response(400, bound.refusal));
    if (!value)
        return std::unexpected(
            text_response(400, "Failed to parse the request body as JSON: " + value.error().reason));
    // Moves the parsed tree into the differently typed result instead of copying it.
    return std::move(*value);
}

} // namespace halvix::http
