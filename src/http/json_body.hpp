// Reading a request body as one JSON value, with the refusals a JSON route answers.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "http/message.hpp"

namespace halvix::http {

// How many object members and array items a route takes in one body, and its text for a body past
// them.
struct EntryBound {
    std::size_t limit;
    std::string refusal;
};

// The parsed body, or the answer that refuses it: 415 without a JSON Content-Type
// ("application/json" or a "+json" type), 413 for a body over the router's limit, 400 for a body
// that could not be read, is not well-formed JSON or nests deeper than the outside bound, and 400
// with the bound's refusal for one past the entry bound.
std::expected<nlohmann::ordered_json, Response> json_body(const Request& request, const EntryBound& bound);

} // namespace halvix::http
