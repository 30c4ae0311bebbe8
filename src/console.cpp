#include "console.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include <unistd.h>

namespace halvix::console {

namespace {

void write_whole(int fd, std::FILE* stream, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    // One lock for both streams keeps the order in which lines were printed when they share a file.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fflush(stream); // whatever stdio holds was printed earlier
    std::string_view rest = line;
    while (!rest.empty()) {
        auto n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

void print_line(std::string_view line) {
    write_whole(STDOUT_FILENO, stdout, line);
}

void print_error_line(std::string_view line) {
    write_whole(STDERR_FILENO, stderr, line);
}

} // namespace halvix::console
