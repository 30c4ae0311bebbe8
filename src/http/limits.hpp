// What one HTTP server lets its clients hold, and for how long.
#pragma once

#include <chrono>
#include <cstddef>

namespace halvix::http {

struct Limits {
    // Connections served at once; one more is answered 503 and closed.
    std::size_t connections = 256;
    // Connections past the cap that are being told so at once; past these the server accepts no
    // more until one ends, and the listener's backlog holds the rest.
    std::size_t refusals = 16;
    // Request-body bytes that all the server's connections hold at once; a body that would pass
    // them is refused with 503 until held ones are let go.
    std::size_t bodies = 32 * 1024 * 1024;
    // A client that sends nothing for this long, between or inside requests, is dropped.
    std::chrono::milliseconds idle_time = std::chrono::seconds(30);
    // How long a refused request's remaining body is read and dropped before its connection closes
    // anyway (closing at once would reset the connection and lose the answer).
    std::chrono::milliseconds drain_time = std::chrono::seconds(10);
    // How long the answers in progress at a stop may run on.
    std::chrono::milliseconds stop_grace = std::chrono::seconds(30);
};

} // namespace halvix::http
