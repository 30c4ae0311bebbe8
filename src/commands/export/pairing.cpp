// The code comes from getrandom rather than the clock: a nanosecond reading is guessable by
// anyone who knows roughly when the server started.
#include "commands/export/pairing.hpp"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace halvix::commands::export_server {

namespace {

std::uint32_t random_word() {
    std::uint32_t word = 0;
    while (true) {
        ssize_t n = getrandom(&word, sizeof word, 0);
        if (n == static_cast<ssize_t>(sizeof word))
            return word;
        if (n < 0 && errno != EINTR)
            throw std::runtime_error("the system's random source failed");
    }
}

} // namespace

std::string new_instance_id() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

std::string new_verification_code() {
    // Words at or above the last whole multiple of 10000 are drawn again, so every code is
    // equally likely.
    constexpr std::uint32_t limit = UINT32_MAX - UINT32_MAX % 10000;
    std::uint32_t word = random_word();
    while (word >= limit)
        word = random_word();
    char text[5];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(word % 10000));
    return text;
}

} // namespace halvix::commands::export_server
