// Accept loop, connection sessions and response writing of the HTTP server layer. Every
// connection runs as one coroutine on its own strand, so its socket is only touched there; the
// stop posts its closes to those strands.
#include "http/server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace halvix::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// A client that sends nothing for this long, between or inside requests, is dropped.
constexpr auto idle_timeout = 30s;
constexpr std::size_t header_limit = 16 * 1024;
// What a refused request may still send before its connection is closed anyway (the total time
// is the server's limit).
constexpr auto drain_pause = 5s;
constexpr std::size_t drain_limit = 64 * 1024 * 1024;
// A connection past the cap is only told so; what it sent meanwhile is dropped for this long.
constexpr auto refusal_drain_time = 1s;

// The server's hold on one connection it serves. Both are called from any thread.
struct Control {
    // Take no further request; close once the answer in progress, if any, is out.
    std::function<void()> wind_down;
    // Close now.
    std::function<void()> cut;
};

struct Server::Shared {
    Shared(asio::io_context& io, Limits limits) : io(io), acceptor(asio::make_strand(io)), limits(limits) {}

    asio::io_context& io;
    tcp::acceptor acceptor;
    Router router;
    const Limits limits;

    std::mutex mutex;
    bool stopped = false;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, Control> connections;
};

namespace {

using Stream = beast::tcp_stream;

std::string error_text(const boost::system::error_code& error) {
    if (error.category() == boost::system::system_category())
        return os_error_text(error.value());
    return error.message();
}

// Dead peers are found by the kernel's probes; a live peer that stops reading (a paused
// renderer) keeps its connection.
void tune_socket(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    int idle = 60, interval = 10, count = 6;
    auto fd = socket.native_handle();
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

template <class Message> void copy_headers(const Response& response, Message& message) {
    for (const auto& [name, value] : response.headers.fields()) {
        auto field = bhttp::string_to_field(name);
        if (field == bhttp::field::content_length || field == bhttp::field::transfer_encoding)
            continue;
        message.insert(name, value);
    }
}

Request to_request(const bhttp::request<bhttp::string_body>& message) {
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.path = request.target.substr(0, request.target.find('?'));
    for (const auto& field : message)
        request.headers.add(std::string(field.name_string()), std::string(field.value()));
    return request;
}

// Writes the serializer's body buffer, the chunk's bytes, and gives them back to their stream at
// once: a stream that reads into them again need not wait for its next chunk to be taken too.
Task<std::tuple<boost::system::error_code, std::size_t>>
write_chunk(Stream& stream, bhttp::response_serializer<bhttp::buffer_body>& serializer, BodyStream& body,
            std::vector<std::uint8_t>& bytes) {
    auto written = co_await bhttp::async_write(stream, serializer, as_result);
    body.recycle(std::move(bytes));
    co_return written;
}

// Writes the answer; false when the connection cannot carry another request.
Task<bool> write_response(Stream& stream, Response& response, unsigned version, bool keep_alive, bool head) {
    stream.expires_never();
    if (head || !response.stream) {
        auto length = response.stream ? response.length : std::optional<std::uint64_t>(response.body.size());
        if (head) {
            bhttp::response<bhttp::empty_body> message{static_cast<bhttp::status>(response.status), version};
            copy_headers(response, message);
            message.keep_alive(keep_alive);
            if (length)
                message.content_length(*length);
            else
                message.chunked(true); // never written: HEAD carries no body
            bhttp::response_serializer<bhttp::empty_body> serializer{message};
            auto [error, _] = co_await bhttp::async_write_header(stream, serializer, as_result);
            co_return !error && keep_alive;
        }
        bhttp::response<bhttp::string_body> message{static_cast<bhttp::status>(response.status), version};
        copy_headers(response, message);
        message.keep_alive(keep_alive);
        message.body() = std::move(response.body);
        message.prepare_payload();
        auto [error, _] = co_await bhttp::async_write(stream, message, as_result);
        co_return !error && keep_alive;
    }

    bhttp::response<bhttp::buffer_body> message{static_cast<bhttp::status>(response.status), version};
    copy_headers(response, message);
    message.keep_alive(keep_alive);
    if (response.length)
        message.content_length(*response.length);
    else
        message.chunked(true);
    bhttp::response_serializer<bhttp::buffer_body> serializer{message};
    std::uint64_t sent = 0;
    // The header goes out together with the first chunk.
    auto item = co_await response.stream->next();
    while (true) {
        auto& body = message.body();
        if (item && !item->has_value())
            co_return false; // the answer is cut short; only closing the connection says so
        if (!item) {
            body.data = nullptr;
            body.size = 0;
            body.more = false;
            auto [error, _] = co_await bhttp::async_write(stream, serializer, as_result);
            if (error && error != bhttp::error::need_buffer)
                co_return false;
            break;
        }
        body.data = (*item)->data();
        body.size = (*item)->size();
        body.more = true;
        sent += body.size;
        if (response.length && sent >= *response.length) {
            // The announced length is out: the stream's own end (its file's close, say) is not
            // waited for, so that it does not hold up the client's next request.
            auto [error, _] = co_await write_chunk(stream, serializer, *response.stream, **item);
            if (error && error != bhttp::error::need_buffer)
                co_return false;
            item.reset();
            continue;
        }
        // The next chunk is read while this one is written, so neither waits for the other.
        auto [error, _, following] =
            co_await (write_chunk(stream, serializer, *response.stream, **item) && response.stream->next());
        if (error && error != bhttp::error::need_buffer)
            co_return false;
        item = std::move(following);
    }
    co_return keep_alive && (!response.length || sent == *response.length);
}

Task<void> write_refusal(Stream& stream, unsigned status, const std::string& text) {
    auto response = text_response(status, text);
    co_await write_response(stream, response, 11, false, false);
}

// Reads and drops what the client still sends before the connection closes. A close with unread
// bytes makes the kernel reset the connection, and a client still sending a refused body would
// then lose the answer already sent to it. Ends at the client's own close, after a pause in its
// sending, once a bounded amount was dropped, or when the time given is out.
Task<void> drain_before_close(Stream& stream, std::chrono::steady_clock::duration limit) {
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::vector<char> sink(64 * 1024);
    std::size_t dropped = 0;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (dropped < drain_limit) {
        stream.expires_at(std::min(std::chrono::steady_clock::now() + drain_pause, deadline));
        auto [error, count] = co_await stream.async_read_some(asio::buffer(sink), as_result);
        if (error)
            break;
        dropped += count;
    }
}

void close_socket(Stream& stream) {
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close(); // its timer too
}

// Where an HTTP/1.1 connection is, as its stop needs to know; touched only on its strand.
struct Phase {
    bool answering = false; // between a request's head and the end of its answer
    bool winding_down = false;
};

Control http1_control(const std::shared_ptr<Stream>& stream, const std::shared_ptr<Phase>& phase) {
    std::weak_ptr<Stream> weak = stream;
    return {
        [weak, phase] {
            if (auto stream = weak.lock())
                asio::post(stream->get_executor(), [stream, phase] {
                    phase->winding_down = true;
                    if (!phase->answering)
                        close_socket(*stream);
                });
        },
        [weak] {
            if (auto stream = weak.lock())
                asio::post(stream->get_executor(), [stream] { close_socket(*stream); });
        },
    };
}

Task<void> session(std::shared_ptr<Server::Shared> shared, std::shared_ptr<Stream> stream,
                   std::shared_ptr<Phase> phase, std::uint64_t id) {
    beast::flat_buffer buffer;
    bool unread_input = false;
    while (!phase->winding_down) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(header_limit);
        // Checked below against the declared length, so that an oversize body is still a request.
        parser.body_limit(boost::none);
        stream->expires_after(idle_timeout);
        auto [error, _] = co_await bhttp::async_read_header(*stream, buffer, parser, as_result);
        if (error) {
            if (error == bhttp::error::header_limit) {
                co_await write_refusal(*stream, 431, "Request header fields too large");
                unread_input = true;
            } else if (error.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
                       error != bhttp::error::end_of_stream && error != bhttp::error::partial_message) {
                co_await write_refusal(*stream, 400, "Bad request: " + error.message());
                unread_input = true;
            }
            break;
        }
        phase->answering = true;
        const auto& header = parser.get();
        auto request = to_request(header);
        unsigned version = header.version();
        bool keep_alive = parser.keep_alive();
        bool head = header.method() == bhttp::verb::head;

        auto declared = parser.content_length();
        if (declared && *declared > shared->router.body_limit()) {
            // Refused unread: the client is not made to send what will be thrown away.
            request.body_failure = BodyFailure{true, "length limit exceeded"};
            keep_alive = false;
            unread_input = true;
        } else if (!parser.is_done()) {
            parser.body_limit(shared->router.body_limit());
            if (beast::iequals(header[bhttp::field::expect], "100-continue")) {
                bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, version};
                co_await bhttp::async_write(*stream, go_on, as_result);
            }
            auto [body_error, __] = co_await bhttp::async_read(*stream, buffer, parser, as_result);
            if (body_error) {
                request.body_failure = BodyFailure{
                    body_error == bhttp::error::body_limit,
                    body_error == bhttp::error::body_limit ? "length limit exceeded" : body_error.message()};
                keep_alive = false;
                unread_input = true;
            }
        }
        if (!request.body_failure)
            request.body = std::move(parser.get().body());

        Response response;
        try {
            response = co_await shared->router.handle(request);
        } catch (const std::exception&) {
            response = text_response(500, "Internal server error");
        }
        if (!co_await write_response(*stream, response, version, keep_alive, head))
            break;
        phase->answering = false;
    }
    if (unread_input)
        co_await drain_before_close(*stream, shared->limits.drain_time);
    close_socket(*stream);
    std::lock_guard lock(shared->mutex);
    shared->connections.erase(id);
}

Task<void> refuse_connection(std::shared_ptr<Stream> stream) {
    co_await write_refusal(*stream, 503, "Too many open connections");
    co_await drain_before_close(*stream, refusal_drain_time);
    close_socket(*stream);
}

bool is_connection_error(const boost::system::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::connection_refused ||
           error == asio::error::connection_reset;
}

Task<void> accept_loop(std::shared_ptr<Server::Shared> shared) {
    while (true) {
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
        auto phase = std::make_shared<Phase>();
        std::uint64_t id;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopped)
                co_return;
            if (shared->connections.size() >= shared->limits.connections) {
                auto executor = stream->get_executor();
                asio::co_spawn(executor, refuse_connection(std::move(stream)), asio::detached);
                continue;
            }
            id = shared->next_id++;
            shared->connections[id] = http1_control(stream, phase);
        }
        auto executor = stream->get_executor();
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
    asio::post(shared_->acceptor.get_executor(), [shared = shared_, closed] {
        boost::system::error_code ignored;
        shared->acceptor.close(ignored);
        closed->set_value();
    });
    // A runtime that no longer runs cannot close it for us; closing here is then safe.
    if (done.wait_for(2s) != std::future_status::ready) {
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
