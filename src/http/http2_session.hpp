// Serving a connection whose client opened with the HTTP/2 connection preface (HTTP/2 with prior
// knowledge, without TLS).
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include <boost/beast/core/flat_buffer.hpp>

#include "http/connection.hpp"

namespace halvix::http::detail {

inline constexpr std::string_view http2_preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Serves the connection's streams until the client or the server ends it, and returns once the
// last of their handlers has ended too; `received` holds the bytes read so far, the preface
// first. The request bodies of all its streams are taken up to `body_limit` bytes together, and
// within what the server's budget of bodies has left; a body that would pass either reaches the
// answerer as a body failure, and what the client still sends of it is dropped for the limits'
// drain time at most.
Task<void> serve_http2(std::shared_ptr<Stream> stream, std::shared_ptr<Phase> phase,
                       boost::beast::flat_buffer& received, Answerer answerer, std::size_t body_limit,
                       std::shared_ptr<BodyBudget> bodies, const Limits& limits);

} // namespace halvix::http::detail
