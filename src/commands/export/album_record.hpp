// The check of an album record that a peer sends back, before the page stores it in place of the
// album it names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace halvix::commands::export_server {

// The most object members and array items, at every level together, that a record may hold: far
// above any record the library builds, and small enough for the page to parse, clone and store in a
// moment (its engine takes some 650 ms for an object of 180,000 members, with the page blocked).
inline constexpr std::size_t album_entry_limit = 10'000;

// The refusal of a body past that bound.
std::string album_entry_refusal();

// Why the value is not an album record the page may store, or nothing when it is one. Its size is the
// reader's to bound, while it parses.
std::optional<std::string> album_record_problem(const nlohmann::ordered_json& record);

} // namespace halvix::commands::export_server
