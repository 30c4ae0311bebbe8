// The folder walk behind scan_filesystem.
//
// The walk follows links to directories, so a link to an ancestor would otherwise send it round
// forever; each directory (by device and inode) is walked once per scan, under the first path
// that reaches it. An explicit stack keeps deep trees off the thread's own stack.
#include "commands/scan/fs_scan.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "utf8.hpp"

namespace halvix::commands::scan {

namespace {

struct CloseDirectory {
    void operator()(DIR* directory) const { closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, CloseDirectory>;

std::string os_error_text(int error) {
    return std::strerror(error);
}

std::string join(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool is_audio_name(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    // ASCII lower-casing is enough: no non-ASCII character lower-cases into any of the extensions'
    // letters, and bytes that are not UTF-8 never match them either.
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return std::ranges::find(AUDIO_EXTENSIONS, extension) != AUDIO_EXTENSIONS.end();
}

// Links are followed; an entry whose kind cannot be read (a broken link) is not a directory.
bool is_directory(const dirent& entry, const std::string& path) {
    if (entry.d_type == DT_DIR)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct Listing {
    std::vector<ScannedItem> items;
    std::vector<std::string> subfolders;
};

// The folder's entries in the order the system lists them, names starting with a dot included.
std::expected<Listing, std::string> list_folder(DIR* directory, const std::string& folder) {
    Listing listing;
    while (true) {
        errno = 0;
        const dirent* entry = readdir(directory);
        if (entry == nullptr) {
            if (errno != 0)
                return std::unexpected(os_error_text(errno));
            return listing;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        std::string path = join(folder, entry->d_name);
        if (is_directory(*entry, path)) {
            listing.subfolders.push_back(std::move(path));
        } else if (is_audio_name(entry->d_name)) {
            auto text = utf8::lossy(path);
            listing.items.push_back({text, utf8::lossy(entry->d_name), text});
        }
    }
}

} // namespace

void to_json(json& out, const ScanStats& stats) {
    out = json{{"total_folders", stats.total_folders}, {"total_files", stats.total_files}};
}

std::string folder_title(std::string_view path) {
    // Trailing separators and "." components name the same folder as the path without them.
    while (true) {
        if (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        else if (path.size() > 2 && path.ends_with("/."))
            path.remove_suffix(2);
        else
            break;
    }
    auto slash = path.rfind('/');
    auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." || last == "..")
        return "";
    return utf8::lossy(last);
}

Outcome<ScanStats> scan_filesystem(const std::string& root_path, const framework::Channel& on_event) {
    ScanStats stats;
    std::set<std::pair<dev_t, ino_t>> walked;
    std::vector<std::string> pending = {root_path};
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();

        DirectoryHandle directory(opendir(folder.c_str()));
        if (!directory)
            return fail(os_error_text(errno));
        struct stat info;
        if (fstat(dirfd(directory.get()), &info) != 0)
            return fail(os_error_text(errno));
        if (!walked.emplace(info.st_dev, info.st_ino).second)
            continue;

        auto listing = list_folder(directory.get(), folder);
        if (!listing)
            return fail(listing.error());
        directory.reset();

        if (!listing->items.empty()) {
            stats.total_folders += 1;
            stats.total_files += static_cast<std::uint32_t>(listing->items.size());
            auto text = utf8::lossy(folder);
            on_event.send(json(ScannedFolder{text, folder_title(folder), text, std::move(listing->items)}));
        }
        // Reversed onto the stack so that subfolders are walked in listing order.
        pending.insert(pending.end(), std::make_move_iterator(listing->subfolders.rbegin()),
                       std::make_move_iterator(listing->subfolders.rend()));
    }
    return stats;
}

} // namespace halvix::commands::scan
