// The check of an album record that a peer sends back, before the page stores it in place of the
// album it names.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace halvix::commands::export_server {

// Why the value is not an album record the page may store, or nothing when it is one.
std::optional<std::string> album_record_problem(const nlohmann::ordered_json& record);

} // namespace halvix::commands::export_server
