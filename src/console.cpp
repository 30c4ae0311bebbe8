#include "console.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace halvix::console {

namespace {

// One lock for both streams keeps the order in which lines were printed when they share a file.
std::mutex mutex;
std::vector<std::string> concealed_keys;

std::string concealed(std::string line) {
    for (const auto& key : concealed_keys)
        for (auto at = line.find(key); at != std::string::npos; at = line.find(key, at))
            line.replace(at, key.size(), "<key>");
    return line;
}

void write_whole(int fd, std::FILE* stream, std::string_view text) {
    std::lock_guard lock(mutex);
    std::string line = concealed(std::string(text));
    line.push_back('\n');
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

void conceal_key(std::string key) {
    if (key.empty())
        return;
    std::lock_guard lock(mutex);
    concealed_keys.push_back(std::move(key));
}

void print_line(std::string_view line) {
    write_whole(STDOUT_FILENO, stdout, line);
}

void print_error_line(std::string_view line) {
    write_whole(STDERR_FILENO, stderr, line);
}

} // namespace halvix::console
