// The key file: 32 random bytes written as hex, owner-only, never read through a link; a file
// that does not hold such a key is replaced.
#include "commands/smb/proxy_key.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace halvix::commands::smb {

namespace {

constexpr std::size_t key_bytes = 32;
constexpr const char* key_file = "smb-proxy-key";

std::string os_error(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

bool is_key(const std::string& text) {
    return text.size() == key_bytes * 2 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::expected<std::string, std::string> new_key() {
    std::array<unsigned char, key_bytes> bytes{};
    for (std::size_t filled = 0; filled < bytes.size();) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(std::string("no random bytes: ") + std::strerror(errno));
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xf];
    }
    return text;
}

// The key of an existing file, or the empty text when it holds none.
std::string read_key(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text(key_bytes * 2 + 1, '\0');
    ssize_t n = ::read(fd, text.data(), text.size());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!is_key(text))
        text.clear();
    else
        ::fchmod(fd, 0600);
    ::close(fd);
    return text;
}

std::expected<void, std::string> write_key(const std::filesystem::path& path, const std::string& key) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(os_error("cannot create", path));
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        auto error = os_error("cannot write", path);
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return {};
}

} // namespace

std::expected<std::string, std::string> proxy_path_key(const std::filesystem::path& folder) {
    const auto path = folder / key_file;
    if (auto kept = read_key(path); !kept.empty())
        return kept;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected("cannot create " + folder.string() + ": " + error.message());
    auto key = new_key();
    if (!key)
        return key;
    // Written whole under a name of this process's own, then put in place: a start elsewhere
    // never reads half a key, and a key that another start put there meanwhile is kept.
    const auto fresh = folder / (std::string(key_file) + ".new." + std::to_string(::getpid()));
    if (auto written = write_key(fresh, *key); !written)
        return std::unexpected(written.error());
    if (::link(fresh.c_str(), path.c_str()) != 0) {
        if (auto kept = read_key(path); !kept.empty()) {
            ::unlink(fresh.c_str());
            return kept;
        }
        if (::rename(fresh.c_str(), path.c_str()) != 0) {
            auto failure = os_error("cannot replace", path);
            ::unlink(fresh.c_str());
            return std::unexpected(failure);
        }
        return key;
    }
    ::unlink(fresh.c_str());
    return key;
}

} // namespace halvix::commands::smb
