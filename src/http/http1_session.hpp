// Serving a connection over HTTP/1.1: its requests one after the other, each answer written as
// its body stream yields it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>

#include "http/connection.hpp"

namespace halvix::http::detail {

// Serves requests until the connection cannot carry another; `buffer` holds what was read of the
// first one already. Request bodies are taken up to `body_limit` bytes; a refused body is read
// and dropped for the limits' drain time at most before the connection closes. The bodies held
// count against the server's budget of them until their handlers end.
Task<void> serve_http1(Stream& stream, boost::beast::flat_buffer& buffer, Phase& phase,
                       const Answerer& answerer, std::size_t body_limit,
                       const std::shared_ptr<BodyBudget>& bodies, const Limits& limits);

// Answers whatever the connection asks with one status and text, and ends it.
Task<void> refuse_http1(Stream& stream, unsigned status, std::string text,
                        std::chrono::milliseconds drain_time);

} // namespace halvix::http::detail
