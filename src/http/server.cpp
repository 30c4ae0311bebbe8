// Accept loop, connection cap and stop of the HTTP server layer, and the choice of protocol for
// each connection by its first bytes. Every connection runs as one coroutine on its own strand, so
// its socket is only touched there; the stop posts its requests to those strands.
#include "http/server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "http/connection.hpp"
#include "http/http1_session.hpp"
#include "http/http2_session.hpp"

namespace halvix::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using detail::Phase;
using detail::Stream;

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// A connection past the cap is only told so: it is held this long at most.
constexpr auto refusal_time = 1s;
constexpr std::string_view refusal_text = "Too many open connections";

// The server's hold on one connection it serves. Both are called from any thread.
struct Control {
    // Take no further request; close once the answers in progress, if any, are out.
    std::function<void()> wind_down;
    // Close now.
    std::function<void()> cut;
};

struct Server::Shared {
    Shared(asio::io_context& io, Limits limits)
        : io(io), acceptor(asio::make_strand(io)), slot_freed(acceptor.get_executor()), limits(limits),
          bodies(std::make_shared<BodyBudget>(limits.bodies)) {}

    asio::io_context& io;
    tcp::acceptor acceptor;
    // Wakes the accept loop while it waits for a connection or a refusal to end.
    asio::steady_timer slot_freed;
    Router router;
    const Limits limits;
    // What all its connections' request bodies hold together.
    const std::shared_ptr<BodyBudget> bodies;

    std::mutex mutex;
    bool stopped = false;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, Control> connections;
    std::size_t refusing = 0;
};

namespace {

std::string error_text(const boost::system::error_code& error) {
    if (error.category() == boost::system::system_category())
        return os_error_text(error.value());
    return error.message();
}

// A child process started meanwhile must not inherit the socket: it would hold the port after a
// stop, or a connection open after its close.
void keep_from_children(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Dead peers are found by the kernel's probes; a live peer that stops reading (a paused
// renderer) keeps its connection.
void tune_socket(tcp::socket& socket) {
    keep_from_children(socket.native_handle());
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    int idle = 60, interval = 10, count = 6;
    auto fd = socket.native_handle();
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

Control control_of(const std::shared_ptr<Stream>& stream, const std::shared_ptr<Phase>& phase) {
    std::weak_ptr<Stream> weak = stream;
    return {
        [weak, phase] {
            if (auto stream = weak.lock())
                asio::post(stream->get_executor(), [stream, phase] {
                    phase->winding_down = true;
                    if (phase->wind_down)
                        phase->wind_down();
                    else if (!phase->answering)
                        detail::close_socket(*stream);
                });
        },
        [weak] {
            if (auto stream = weak.lock())
                asio::post(stream->get_executor(), [stream] { detail::close_socket(*stream); });
        },
    };
}

// Reads until the first bytes tell the protocol: true when they are the HTTP/2 preface. What was
// read stays in the buffer for the session.
Task<bool> opens_with_http2_preface(Stream& stream, beast::flat_buffer& buffer,
                                    std::chrono::steady_clock::duration limit) {
    constexpr auto preface = detail::http2_preface;
    stream.expires_after(limit);
    while (true) {
        auto data = buffer.data();
        std::string_view seen(static_cast<const char*>(data.data()), std::min(data.size(), preface.size()));
        if (!preface.starts_with(seen))
            co_return false;
        if (seen.size() == preface.size())
            co_return true;
        auto [error, count] = co_await stream.async_read_some(buffer.prepare(4096), as_result);
        if (error)
            co_return false;
        buffer.commit(count);
    }
}

// The router's answer; a handler that throws is answered 500.
Task<Response> route(std::shared_ptr<Server::Shared> shared, Request& request) {
    try {
        co_return co_await shared->router.handle(request);
    } catch (const std::exception&) {
    }
    co_return text_response(500, "Internal server error");
}

// Serving and refusing alike at their caps: the server accepts no more, and the listener's backlog
// holds what comes meanwhile.
bool is_full(const Server::Shared& shared) {
    return shared.connections.size() >= shared.limits.connections &&
           shared.refusing >= shared.limits.refusals;
}

// Wakes the accept loop if it waits; the timer is only touched on the acceptor's strand.
void free_slot(const std::shared_ptr<Server::Shared>& shared) {
    asio::post(shared->acceptor.get_executor(), [shared] { shared->slot_freed.cancel(); });
}

Task<Response> refusal(Request&) {
    co_return text_response(503, std::string(refusal_text));
}

Task<void> session(std::shared_ptr<Server::Shared> shared, std::shared_ptr<Stream> stream,
                   std::shared_ptr<Phase> phase, std::uint64_t id) {
    beast::flat_buffer buffer;
    detail::Answerer answerer = [shared](Request& request) { return route(shared, request); };
    auto body_limit = shared->router.body_limit();
    if (co_await opens_with_http2_preface(*stream, buffer, shared->limits.idle_time))
        co_await detail::serve_http2(stream, phase, buffer, std::move(answerer), body_limit, shared->bodies,
                                     shared->limits);
    else
        co_await detail::serve_http1(*stream, buffer, *phase, answerer, body_limit, shared->bodies,
                                     shared->limits);
    detail::close_socket(*stream);
    std::lock_guard lock(shared->mutex);
    shared->connections.erase(id);
    free_slot(shared);
}

// Tells a connection past the cap so in its own protocol; an HTTP/2 client gets its first stream
// answered and is told to go away.
Task<void> refuse_connection(std::shared_ptr<Server::Shared> shared, std::shared_ptr<Stream> stream) {
    beast::flat_buffer buffer;
    if (co_await opens_with_http2_preface(*stream, buffer, refusal_time)) {
        auto phase = std::make_shared<Phase>();
        asio::steady_timer held(stream->get_executor(), refusal_time);
        held.async_wait([stream](const boost::system::error_code& error) {
            if (!error)
                detail::close_socket(*stream);
        });
        detail::Answerer answerer = [phase](Request& request) {
            if (phase->wind_down)
                phase->wind_down();
            return refusal(request);
        };
        co_await detail::serve_http2(stream, phase, buffer, std::move(answerer), 0,
                                     std::make_shared<BodyBudget>(0), Limits{.drain_time = refusal_time});
    } else {
        co_await detail::refuse_http1(*stream, 503, std::string(refusal_text), refusal_time);
    }
    detail::close_socket(*stream);
    std::lock_guard lock(shared->mutex);
    --shared->refusing;
    free_slot(shared);
}

bool is_connection_error(const boost::system::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::connection_refused ||
           error == asio::error::connection_reset;
}

Task<void> accept_loop(std::shared_ptr<Server::Shared> shared) {
    while (true) {
        bool full;
        {
            std::lock_guard lock(shared->mutex);
            full = is_full(*shared);
        }
        // A slot freed from here on is posted to this strand, so it reaches the wait below.
        if (full) {
            shared->slot_freed.expires_at(asio::steady_timer::time_point::max());
            co_await shared->slot_freed.async_wait(as_result);
            if (!shared->acceptor.is_open())
                co_return;
            continue;
        }
        auto [error, accepted] =
            co_await shared->acceptor.async_accept(asio::make_strand(shared->io), as_result);
        if (error == asio::error::operation_aborted || !shared->acceptor.is_open())
            co_return;
        if (error) {
            if (is_connection_error(error))
                continue;
            asio::steady_timer pause(shared->acceptor.get_executor(), 1s);
            co_await pause.async_wait(as_result);
            continue;
        }
        tcp::socket socket(std::move(accepted));
        tune_socket(socket);
        auto stream = std::make_shared<Stream>(std::move(socket));
        auto executor = stream->get_executor();
        auto phase = std::make_shared<Phase>();
        std::uint64_t id;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopped)
                co_return;
            if (shared->connections.size() >= shared->limits.connections) {
                ++shared->refusing;
                asio::co_spawn(executor, refuse_connection(shared, std::move(stream)), asio::detached);
                continue;
            }
            id = shared->next_id++;
            shared->connections[id] = control_of(stream, phase);
        }
        asio::co_spawn(executor, session(shared, std::move(stream), std::move(phase), id), asio::detached);
    }
}

std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::unexpected("invalid port number: " + std::string(text));
    return static_cast<std::uint16_t>(value);
}

} // namespace

namespace detail {

void close_socket(Stream& stream) {
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close(); // its timer too
}

} // namespace detail

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}
std::expected<std::unique_ptr<Server>, std::string> Server::bind(asio::io_context& io,
                                                                 std::string_view address,
                                                                 std::string_view port, int backlog,
                                                                 Limits limits) {
    boost::system::error_code error;
    auto ip = asio::ip::make_address(std::string(address), error);
    if (error)
        return std::unexpected("invalid IP address: " + std::string(address));
    auto number = parse_port(port);
    if (!number)
        return std::unexpected(number.error());
    auto shared = std::make_shared<Shared>(io, limits);
    tcp::endpoint endpoint(ip, *number);
    auto& acceptor = shared->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        keep_from_children(acceptor.native_handle());
    // Lets a restart bind again while connections of the old listener linger in TIME_WAIT; a
    // second listener on the port is still refused.
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(backlog, error);
    if (error)
        return std::unexpected(error_text(error));
    return std::unique_ptr<Server>(new Server(std::move(shared)));
}

Server::~Server() {
    stop();
}

std::uint16_t Server::port() const {
    boost::system::error_code ignored;
    return shared_->acceptor.local_endpoint(ignored).port();
}

void Server::serve(Router router) {
    shared_->router = std::move(router);
    asio::co_spawn(shared_->acceptor.get_executor(), accept_loop(shared_), asio::detached);
}

void Server::stop() {
    std::vector<Control> controls;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopped)
            return;
        shared_->stopped = true;
        for (const auto& [_, control] : shared_->connections)
            controls.push_back(control);
    }
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    if (!shared_->io.stopped())
        asio::post(shared_->acceptor.get_executor(), [shared = shared_, closed] {
            boost::system::error_code ignored;
            shared->acceptor.close(ignored);
            shared->slot_freed.cancel();
            closed->set_value();
        });
    // A runtime that no longer runs cannot close it for us; closing here is then safe.
    if (shared_->io.stopped() || done.wait_for(2s) != std::future_status::ready) {
        boost::system::error_code ignored;
        shared_->acceptor.close(ignored);
    }
    for (const auto& control : controls)
        control.wind_down();
    auto grace = std::make_shared<asio::steady_timer>(shared_->io, shared_->limits.stop_grace);
    grace->async_wait([shared = shared_, grace](const boost::system::error_code&) {
        std::lock_guard lock(shared->mutex);
        for (const auto& [_, control] : shared->connections)
            control.cut();
    });
}

} // namespace halvix::http
