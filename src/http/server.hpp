// One HTTP/1.1 server on a bound listener: each connection is served by its own coroutine on the
// given io_context, requests are answered by a Router, and streamed bodies are written as their
// stream yields them. What clients may hold is bounded by the server's Limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/socket_base.hpp>

#include "http/limits.hpp"
#include "http/router.hpp"

namespace halvix::http {

class Server {
public:
    // Opens a listener on the IP address text and the port text. Failures: "invalid IP address:
    // <text>", "invalid port number: <text>", or the system's text of the socket error followed by
    // "(os error <number>)". The backlog bounds the connections that wait to be accepted.
    static std::expected<std::unique_ptr<Server>, std::string>
    bind(boost::asio::io_context& io, std::string_view address, std::string_view port,
         int backlog = boost::asio::socket_base::max_listen_connections, Limits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;

    // Starts accepting; returns at once.
    void serve(Router router);

    // Closes the listener (the port is free again when this returns) and idle connections; the
    // answers in progress run to their end, within the limits' stop grace. Idempotent.
    void stop();

    struct Shared;

private:
    explicit Server(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

// The standard text of a system error: its description and "(os error <number>)".
std::string os_error_text(int error_number);

} // namespace halvix::http
