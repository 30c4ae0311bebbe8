// Reading JSON text that comes from outside the app, with bounds no real record reaches and no
// crafted text can stretch: nesting depth is capped, and objects are built in time linear in size.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace halvix::http {

// Deeper values are refused while parsing: copying, printing and comparing a value recurse, so a
// deep one would overflow the stack of whichever thread touched it next.
inline constexpr std::size_t json_depth_limit = 64;

// The value, or why the text is not one: the parser's own message, or the depth refusal. Members
// keep their order; a repeated key keeps its first place and takes its last value.
std::expected<nlohmann::ordered_json, std::string> read_json(std::string_view text);

} // namespace halvix::http
