// Reading a request body as one JSON value, with the refusals a JSON route answers.
#pragma once

#include <expected>

#include "http/message.hpp"

namespace halvix::http {

// The parsed body, or the answer that refuses it: 415 without a JSON Content-Type
// ("application/json" or a "+json" type), 413 for a body over the router's limit, 400 for a body
// that could not be read, is not well-formed JSON or nests deeper than the outside bound.
std::expected<nlohmann::ordered_json, Response> json_body(const Request& request);

} // namespace halvix::http
