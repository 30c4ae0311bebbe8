// Temporary-file-and-rename writes.
#include "framework/plugins/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvix::framework::plugins {

namespace {

std::string os_error(const std::string& what, int error) {
    return what + ": " + std::strerror(error) + " (os error " + std::to_string(error) + ")";
}

// New files get the mode an ordinary create would give them under the process's umask.
mode_t created_mode() {
    // The umask can only be read by setting it, so it is set to 0 and put back at once. The static
    // keeps this to one call per process, so a umask changed later is not noticed. With a umask of
    // 022 the result is 0644.
    static const mode_t mode = [] {
        mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

} // namespace

std::expected<AtomicFile, std::string> AtomicFile::create(std::string destination) {
    auto folder = std::filesystem::path(destination).parent_path();
    std::string name = std::filesystem::path(destination).filename().string();
    std::string pattern = (folder / ("." + name + ".tmp-XXXXXX")).string();
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(os_error("failed to create " + destination, errno));
    struct stat existing {};
    // mkostemp creates the file with mode 0600, and the rename carries the temporary file's mode
    // to the destination. An existing destination therefore passes on its permission bits, and a
    // new one gets the ordinary mode.
    fchmod(fd, ::stat(destination.c_str(), &existing) == 0 ? existing.st_mode & 07777 : created_mode());
    return AtomicFile(std::move(destination), std::move(pattern), fd);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : destination_(std::move(other.destination_)), temporary_(std::move(other.temporary_)), fd_(other.fd_) {
    // The moved-from object must own nothing, or its destructor would close the descriptor and
    // unlink the file that the new object still uses.
    other.fd_ = -1;
    other.temporary_.clear();
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

std::expected<void, std::string> AtomicFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(os_error("failed to write " + destination_, errno));
        // A write may take only part of the bytes. If 4096 of 10000 are taken, the next round
        // offers the remaining 5904.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::string> AtomicFile::commit() {
    if (::fsync(fd_) != 0)
        return std::unexpected(os_error("failed to write " + destination_, errno));
    int closed = ::close(fd_);
    // The descriptor is given up even when close fails, so the destructor cannot close a number
    // that may have been reused by then.
    fd_ = -1;
    if (closed != 0)
        return std::unexpected(os_error("failed to write " + destination_, errno));
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0)
        return std::unexpected(os_error("failed to write " + destination_, errno));
    // Only a successful rename clears the name. After any earlier failure the destructor still
    // unlinks the temporary file.
    temporary_.clear();
    return {};
}

std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes) {
    auto file = AtomicFile::create(path);
    if (!file)
        return std::unexpected(file.error());
    if (auto written = file->write(bytes); !written)
        return written;
    return file->commit();
}

} // namespace halvix::framework::plugins
