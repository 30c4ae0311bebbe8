// The records of a folder scan, shared by the local-folder scan and the SMB share scan.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvix::commands::scan {

using json = nlohmann::ordered_json;

// Compared with a lower-cased file extension.
inline constexpr std::array<std::string_view, 10> AUDIO_EXTENSIONS = {"mp3", "ogg", "wav",  "m4a",  "aac",
                                                                      "wma", "ape", "flac", "opus", "wv"};

struct ScannedItem {
    std::string id;
    std::string title;
    std::string path;

    bool operator==(const ScannedItem&) const = default;
};

// A folder that directly holds audio files; files of its subfolders are not among its items.
struct ScannedFolder {
    std::string id;
    std::string title;
    std::string path;
    std::vector<ScannedItem> items;

    bool operator==(const ScannedFolder&) const = default;
};

void to_json(json& out, const ScannedItem& item);
void to_json(json& out, const ScannedFolder& folder);

} // namespace halvix::commands::scan
