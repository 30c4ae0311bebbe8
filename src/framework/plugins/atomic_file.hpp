// A file written beside its destination and renamed over it only when complete, so a reader
// never sees half a file and a failed write leaves the old one in place.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace halvix::framework::plugins {

class AtomicFile {
public:
    // Creates the temporary file in the destination's folder (rename stays on one file system).
    static std::expected<AtomicFile, std::string> create(std::string destination);
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    ~AtomicFile(); // removes the temporary file unless committed

    std::expected<void, std::string> write(std::string_view bytes);
    // Flushes to disk and renames over the destination.
    std::expected<void, std::string> commit();

private:
    AtomicFile(std::string destination, std::string temporary, int fd)
        : destination_(std::move(destination)), temporary_(std::move(temporary)), fd_(fd) {}

    std::string destination_;
    std::string temporary_;
    int fd_ = -1;
};

// The whole of `bytes` as the new content of `path`.
std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes);

} // namespace halvix::framework::plugins
