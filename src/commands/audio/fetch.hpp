// `fetch_if_http`: a track behind an HTTP address is read whole into memory before decoding.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "commands/audio/decoder.hpp"

namespace halvix::commands::audio {

// What keeps a dead or endless address from holding a load or filling memory. There is no
// total time-out: a long hi-res track on a slow link must still arrive.
struct FetchLimits {
    std::chrono::milliseconds connect{15'000};
    std::chrono::seconds stall{30}; // no byte at all for this long ends the transfer
    std::size_t max_bytes = std::size_t(2) << 30;
};

// Null when the path is a local file (it does not begin with "http"), the body otherwise, or the
// player's "Network error: ", "HTTP <status> for <url>" or "Download error: " text.
std::expected<AudioBody, std::string> fetch_if_http(const std::string& path, const FetchLimits& limits = {});

// "404 Not Found"; "599 <unknown status code>" for a code with no standard phrase.
std::string status_text(long code);

} // namespace halvix::commands::audio
