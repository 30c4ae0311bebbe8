// The records the SMB commands answer with, and the pure helpers that build them: the
// connectivity result, the error classifier, the audio-file test and the scanned-folder builder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scan/scan_types.hpp"

namespace halvix::commands::smb {

using scan::json;
using scan::ScannedFolder;
using scan::ScannedItem;

struct SmbConnectivityResult {
    std::string status;
    std::optional<std::string> code;
    std::optional<std::string> access;

    bool operator==(const SmbConnectivityResult&) const = default;
};

// All three members, in this order, null for a missing value.
void to_json(json& out, const SmbConnectivityResult& result);

SmbConnectivityResult connectivity_success(std::string access);
SmbConnectivityResult connectivity_error(std::string code);

// "invalid_address", "share_not_found", "credentials_required" or "network_unreachable", from
// the status names and codes that an SMB error text carries, in any letter case.
std::string classify_smb_error(std::string_view error_text);

// The text after the last "." (the whole name without one), in any case, is one of the audio
// extensions.
bool is_audio_file(std::string_view name);

// The folder of the share directory keyed `key` ("." for the share root), ids below `share_url`.
ScannedFolder build_scanned_folder(std::string key, std::vector<ScannedItem> items,
                                   std::string_view share_url);

struct ScanResult {
    std::vector<ScannedFolder> folders;
};

void to_json(json& out, const ScanResult& result);

} // namespace halvix::commands::smb
