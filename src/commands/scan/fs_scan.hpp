// The local-folder scan: walks a folder tree and streams one record per folder with audio files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/scan/scan_types.hpp"
#include "error.hpp"
#include "framework/channel.hpp"

namespace halvix::commands::scan {

struct ScanStats {
    std::uint32_t total_folders = 0;
    std::uint32_t total_files = 0;

    bool operator==(const ScanStats&) const = default;
};

void to_json(json& out, const ScanStats& stats);

// A folder's last path component; empty for "/" or a path ending in "..".
std::string folder_title(std::string_view path);

// Blocks on the file system: run it on the blocking pool. Sends every ScannedFolder on on_event,
// each folder before the folders below it; the first failure ends the scan with its text.
Outcome<ScanStats> scan_filesystem(const std::string& root_path, const framework::Channel& on_event);

} // namespace halvix::commands::scan
