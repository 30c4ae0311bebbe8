// Plain POSIX calls with O_NOFOLLOW: the export path never leads the server through a link.
#include "commands/export/export_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "framework/app.hpp"
#include "http/server.hpp"
#include "utf8.hpp"

namespace halvix::commands::export_server {

std::filesystem::path export_file_path(const framework::App& app) {
    // Normalised as text, without touching the disk, so it works before the file exists and
    // `start_export_server` can compare it with the page's normalised path.
    return (app.app_local_data_dir() / "exports" / "sync-database.json").lexically_normal();
}

void restrict_export_file(const std::string& path) {
    // The mode given here counts only when the call creates the file; one that already exists gets
    // it from the `fchmod` below, which acts on the opened file and not on the name.
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Other failures are printed and not returned, so the server's start goes on.
        if (errno != ENOENT)
            std::cerr << ("Export file: cannot restrict access to " + path + ": " +
                          http::os_error_text(errno) + "\n")
                      << std::flush;
        return;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
}

std::expected<std::string, std::string> read_export_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(http::os_error_text(errno));
    std::string content;
    char buffer[64 * 1024];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because `close` may overwrite `errno`.
            int error = errno;
            ::close(fd);
            return std::unexpected(http::os_error_text(error));
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Checked on the whole text, since a character of several bytes may straddle two reads.
    if (!utf8::is_valid(content))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return content;
}

void remove_export_file(const std::string& path) {
    ::unlink(path.c_str());
}

} // namespace halvix::commands::export_server
