// What the accept loop and the HTTP/1.1 and HTTP/2 sessions of a server share: the connection's
// stream, the bounds every protocol keeps, and how a stop reaches a connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include <boost/beast/core/tcp_stream.hpp>

#include "http/body_budget.hpp"
#include "http/limits.hpp"
#include "http/message.hpp"

namespace halvix::http::detail {

using Stream = boost::beast::tcp_stream;

inline constexpr std::size_t header_limit = 16 * 1024;
inline constexpr std::string_view header_too_large_text = "Request header fields too large";

inline BodyFailure body_too_large() {
    return {413, "length limit exceeded"};
}

// The server's connections together hold as many bodies as it lets them.
inline BodyFailure bodies_at_budget() {
    return {503, "the server is holding as many request bodies as it can; try again shortly"};
}

// Answers one request: the router's answer, or for a refused connection its refusal.
using Answerer = std::function<Task<Response>(Request&)>;

// Where a connection is, as a stop needs to know; touched only on the connection's strand.
struct Phase {
    bool answering = false; // between a request's head and the end of its answer
    bool winding_down = false;
    // Set while a session winds down in its own way (HTTP/2 tells its client).
    std::function<void()> wind_down;
};

void close_socket(Stream& stream);

} // namespace halvix::http::detail
