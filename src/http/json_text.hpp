// Reading JSON text that comes from outside the app, with bounds no real record reaches and no
// crafted text can stretch: nesting depth and the count of entries are capped while parsing, and
// objects are built in time linear in size whatever keys they hold.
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

struct JsonRefusal {
    enum class Fault { unreadable, too_many_entries };
    Fault fault;
    // The parser's own message, the depth refusal, or the entry refusal.
    std::string reason;
};

// The value, or why the text is not one. `entry_limit` bounds the object members and array items
// at every level together; parsing stops at the first one past it. Members keep their order; a
// repeated key keeps its first place and takes its last value, and counts as one entry more.
std::expected<nlohmann::ordered_json, JsonRefusal> read_json(std::string_view text, std::size_t entry_limit);

} // namespace halvix::http
