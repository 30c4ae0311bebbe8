// The export file on disk: kept readable by its owner alone while the server offers it, read
// whole for a download, and removed when the server stops.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace halvix::framework {
class App;
}

namespace halvix::commands::export_server {

// The one file the server offers: the page writes it into the exports folder of the app's data
// folder.
std::filesystem::path export_file_path(const framework::App& app);

// Makes the file owner-only, creating it empty when absent: the page's atomic rewrites keep the
// mode of the file they replace, so every later version stays owner-only too. A folder that does
// not exist yet is no error (the page makes it before it writes).
void restrict_export_file(const std::string& path);

// The whole file, which must be UTF-8 text; the error is the reason it cannot be served.
std::expected<std::string, std::string> read_export_file(const std::string& path);

void remove_export_file(const std::string& path);

} // namespace halvix::commands::export_server
