// HTTP/1.1 on Beast: request heads and bodies within their limits, answers written with their
// length or chunked, and the drain of what a refused client still sends.
#include "http/http1_session.hpp"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include "http/answer.hpp"

namespace halvix::http::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// A client whose requests keep coming is answered at most this many times in a row without a
// wait; then its next request is read the waiting way, which lets the rest of the runtime's queue
// (a stop included) have its turn.
constexpr int answers_without_wait = 16;

// What a refused request may still send before its connection is closed anyway (the total time
// is the caller's).
constexpr auto drain_pause = 5s;
constexpr std::size_t drain_limit = 64 * 1024 * 1024;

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

// The socket is non-blocking: these do at once what the socket allows and wait only for the rest.
// A wait completes through the runtime's queue, often on another of its threads, even when it could
// complete at once, and such a hand-over costs more than the whole answer of a small request.
template <class Serializer>
Task<std::tuple<boost::system::error_code, std::size_t>> write_all(Stream& stream, Serializer& serializer) {
    boost::system::error_code error;
    auto count = bhttp::write(stream, serializer, error);
    if (error != asio::error::would_block)
        co_return std::tuple(error, count);
    auto [later_error, later] = co_await bhttp::async_write(stream, serializer, as_result);
    co_return std::tuple(later_error, count + later);
}

// The error, and whether the header had to be waited for.
Task<std::pair<boost::system::error_code, bool>>
read_header(Stream& stream, beast::flat_buffer& buffer, bhttp::request_parser<bhttp::string_body>& parser,
            bool may_take_at_once) {
    if (may_take_at_once) {
        boost::system::error_code error;
        bhttp::read_header(stream, buffer, parser, error);
        if (error != asio::error::would_block)
            co_return std::pair(error, false);
    }
    auto [error, _] = co_await bhttp::async_read_header(stream, buffer, parser, as_result);
    co_return std::pair(error, true);
}

// Writes the serializer's body buffer, the chunk's bytes, and gives them back to their stream at
// once: a stream that reads into them again need not wait for its next chunk to be taken too.
Task<std::tuple<boost::system::error_code, std::size_t>>
write_chunk(Stream& stream, bhttp::response_serializer<bhttp::buffer_body>& serializer, BodyStream& body,
            std::vector<std::uint8_t>& bytes) {
    auto written = co_await write_all(stream, serializer);
    body.recycle(std::move(bytes));
    co_return written;
}

// Writes the answer; false when the connection cannot carry another request.
Task<bool> write_response(Stream& stream, Response& response, unsigned version, bool keep_alive, bool head) {
    stream.expires_never();
    make_sendable(response);
    // The header goes out together with the first chunk.
    std::optional<Chunk> item;
    if (response.stream && !head)
        item = co_await first_item(response);
    if (head || !response.stream) {
        bool no_body = bodiless(response.status);
        auto length = response.stream ? response.length : std::optional<std::uint64_t>(response.body.size());
        if (head || no_body) {
            bhttp::response<bhttp::empty_body> message{static_cast<bhttp::status>(response.status), version};
            copy_headers(response, message);
            message.keep_alive(keep_alive);
            if (!no_body) {
                if (length)
                    message.content_length(*length);
                else
                    message.chunked(true); // never written: HEAD carries no body
            }
            bhttp::response_serializer<bhttp::empty_body> serializer{message};
            auto [error, _] = co_await bhttp::async_write_header(stream, serializer, as_result);
            co_return !error && keep_alive;
        }
        bhttp::response<bhttp::string_body> message{static_cast<bhttp::status>(response.status), version};
        copy_headers(response, message);
        message.keep_alive(keep_alive);
        message.body() = std::move(response.body);
        message.prepare_payload();
        bhttp::response_serializer<bhttp::string_body> serializer{message};
        auto [error, _] = co_await write_all(stream, serializer);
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
    while (true) {
        auto& body = message.body();
        if (item && !item->has_value())
            co_return false; // the answer is cut short; only closing the connection says so
        if (!item) {
            body.data = nullptr;
            body.size = 0;
            body.more = false;
            auto [error, _] = co_await write_all(stream, serializer);
            if (error && error != bhttp::error::need_buffer)
                co_return false;
            break;
        }
        body.data = (*item)->data();
        body.size = (*item)->size();
        body.more = true;
        // A stream may yield more than it announced (a share file that grew since its open): the
        // excess would reach a client that reuses the connection as the start of its next answer.
        if (response.length)
            body.size = static_cast<std::size_t>(std::min<std::uint64_t>(body.size, *response.length - sent));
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
        auto [error, _, following] = co_await (write_chunk(stream, serializer, *response.stream, **item) &&
                                               next_item(*response.stream));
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

// Whether the error is one of what the client sent, rather than of its connection (a time-out
// included).
bool is_http_error(const boost::system::error_code& error) {
    return error.category() == bhttp::make_error_code(bhttp::error::bad_target).category();
}

} // namespace

Task<void> serve_http1(Stream& stream, beast::flat_buffer& buffer, Phase& phase, const Answerer& answerer,
                       std::size_t body_limit, const std::shared_ptr<BodyBudget>& bodies,
                       const Limits& limits) {
    bool unread_input = false;
    int in_a_row = 0; // answers to requests that were there at once
    boost::system::error_code ignored;
    stream.socket().non_blocking(true, ignored);
    while (!phase.winding_down) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(header_limit);
        // Checked below against the declared length, so that an oversize body is still a request.
        parser.body_limit(boost::none);
        stream.expires_after(limits.idle_time);
        auto [error, waited] = co_await read_header(stream, buffer, parser, in_a_row < answers_without_wait);
        in_a_row = waited ? 0 : in_a_row + 1;
        if (error) {
            if (error == bhttp::error::header_limit) {
                co_await write_refusal(stream, 431, std::string(header_too_large_text));
                unread_input = true;
            } else if (is_http_error(error) && error != bhttp::error::end_of_stream &&
                       error != bhttp::error::partial_message) {
                co_await write_refusal(stream, 400, "Bad request: " + error.message());
                unread_input = true;
            }
            break;
        }
        phase.answering = true;
        const auto& header = parser.get();
        auto request = to_request(header);
        unsigned version = header.version();
        bool keep_alive = parser.keep_alive();
        bool head = header.method() == bhttp::verb::head;

        // Refused unread when declared: the client is not made to send what will be thrown away.
        // Without a declared length the body is counted as it grows.
        HeldBody held(bodies);
        auto declared = parser.content_length();
        if (declared && *declared > body_limit)
            request.body_failure = body_too_large();
        else if (declared && !held.grow_to(*declared))
            request.body_failure = bodies_at_budget();
        else if (!parser.is_done()) {
            parser.body_limit(body_limit);
            if (beast::iequals(header[bhttp::field::expect], "100-continue")) {
                bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, version};
                co_await bhttp::async_write(stream, go_on, as_result);
            }
            // The idle time bounds a pause in the body, not the whole of it: a large body on a slow
            // link takes longer than that and is alive while its bytes come.
            boost::system::error_code body_error;
            while (!body_error && !parser.is_done()) {
                stream.expires_after(limits.idle_time);
                std::tie(body_error, std::ignore) =
                    co_await bhttp::async_read_some(stream, buffer, parser, as_result);
                if (!body_error && !held.grow_to(parser.get().body().capacity()))
                    request.body_failure = bodies_at_budget();
                if (request.body_failure)
                    break;
            }
            // A body that stopped coming (the idle time is out, the connection failed, or the
            // client closed it mid-body) leaves nobody to answer: its handler is not run.
            if (body_error && (!is_http_error(body_error) || body_error == bhttp::error::partial_message))
                break;
            if (body_error)
                request.body_failure = body_error == bhttp::error::body_limit
                                           ? body_too_large()
                                           : BodyFailure{400, body_error.message()};
        }
        if (request.body_failure) {
            std::string().swap(parser.get().body());
            keep_alive = false;
            unread_input = true;
        } else
            request.body = std::move(parser.get().body());

        auto response = co_await answerer(request);
        std::string().swap(request.body);
        held.let_go();
        if (!co_await write_response(stream, response, version, keep_alive, head))
            break;
        phase.answering = false;
    }
    if (unread_input)
        co_await drain_before_close(stream, limits.drain_time);
}

Task<void> refuse_http1(Stream& stream, unsigned status, std::string text,
                        std::chrono::milliseconds drain_time) {
    boost::system::error_code ignored;
    stream.socket().non_blocking(true, ignored);
    co_await write_refusal(stream, status, text);
    co_await drain_before_close(stream, drain_time);
}

} // namespace halvix::http::detail
