// HTTP/2 on nghttp2's server session. The session's callbacks gather each stream's request, every
// request is answered on a coroutine of its own, and a streamed answer's body is pulled from its
// stream only as the client's flow-control window takes it in, one chunk ahead at most, as on
// HTTP/1.1. All of it runs on the connection's strand, so the session is touched by one thread at
// a time.
#include "http/http2_session.hpp"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "http/answer.hpp"

namespace halvix::http::detail {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
// What one connection may have under way at once: each stream of the SMB proxy holds an open
// share file and its read-ahead, each of the export server a handler waiting for the page.
constexpr std::uint32_t max_concurrent_streams = 8;
// A client that resets its streams as fast as it opens them is told to go away after this many
// resets in a row, and may go on at the rate; the library's defaults (a thousand, and 33 a
// second) let one connection start that many handlers before it is stopped.
constexpr std::uint64_t reset_burst = 4 * max_concurrent_streams;
constexpr std::uint64_t resets_per_second = max_concurrent_streams;
// A header block of the largest size taken in (header_limit) fits in one HEADERS and one
// CONTINUATION frame of the default frame size; a block in many more pieces is no request.
constexpr std::size_t max_continuations = 4;
// Frames are gathered up to this much before a write, so that small ones share a packet.
constexpr std::size_t write_batch = 64 * 1024;

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Header fields of an HTTP/1.1 connection's own, which an HTTP/2 message must not carry.
bool connection_specific(std::string_view name) {
    return name == "connection" || name == "keep-alive" || name == "proxy-connection" ||
           name == "transfer-encoding" || name == "upgrade";
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The stream slots of one connection in use. Each exchange holds one until the last of its
// stream, its handler and its body's read has let it go, so that a slot outlives its stream and
// the session: a stream reset by its client counts until its handler ends, and so does a
// connection whose client has gone.
class StreamSlots {
public:
    explicit StreamSlots(const asio::any_io_executor& executor)
        : all_free_(executor, Clock::time_point::max()) {}

    std::uint32_t used() const { return used_; }
    void take() { ++used_; }
    void give_back() {
        if (--used_ == 0)
            all_free_.cancel();
    }
    Task<void> all_given_back() {
        while (used_ > 0) {
            all_free_.expires_at(Clock::time_point::max());
            co_await all_free_.async_wait(as_result);
        }
    }

private:
    std::uint32_t used_ = 0;
    asio::steady_timer all_free_;
};

// One stream: the request as it arrives, then its answer as it goes out.
struct Exchange : std::enable_shared_from_this<Exchange> {
    Exchange(std::int32_t id, std::shared_ptr<StreamSlots> slots, std::shared_ptr<BodyBudget> bodies)
        : id(id), slots(std::move(slots)), held(std::move(bodies)) {
        this->slots->take();
    }
    ~Exchange() { slots->give_back(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    const std::int32_t id;
    const std::shared_ptr<StreamSlots> slots;
    // When the request's last bytes came in: its head's, then its body's.
    Clock::time_point last_received = Clock::now();
    Request request;
    std::size_t header_bytes = 0;
    // Of the server's body budget, and of the connection's: the body's capacity.
    HeldBody held;
    bool header_too_large = false;
    bool request_complete = false;
    bool dispatched = false;
    bool closed = false;
    std::optional<Clock::time_point> answered; // when the answer's end went out
    // When the answer last moved: its head was queued, a frame of it went out, or a chunk came in.
    std::optional<Clock::time_point> progress;

    // When the stream is reset unless it ends first: a request that stops coming for the idle
    // time (a slow body that keeps coming is taken whole, as on HTTP/1.1), a refused body dropped
    // for the drain time, and an answer that does not move for the idle time while it waits for
    // its client (a window that never opens holds an open file). The handler's own time and its
    // stream's reads are the server's, and not bounded here.
    std::optional<Clock::time_point> deadline(const Limits& limits) const {
        if (!dispatched)
            return last_received + limits.idle_time;
        if (answered)
            return request_complete ? std::nullopt : std::optional(*answered + limits.drain_time);
        if (progress && !fetching)
            return *progress + limits.idle_time;
        return std::nullopt;
    }

    Response response;
    std::size_t body_offset = 0; // into response.body, when the answer is not streamed
    std::vector<std::uint8_t> chunk;
    std::size_t chunk_offset = 0;
    std::uint64_t sent = 0;
    bool fetching = false;
    bool deferred = false; // the session waits for the chunk being fetched
    bool ended = false;    // the stream has no more to give
    bool failed = false;   // the stream gave an error: the answer is cut short
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<Stream> stream, std::shared_ptr<Phase> phase, Answerer answerer,
               std::size_t body_limit, std::shared_ptr<BodyBudget> bodies, const Limits& limits)
        : stream_(std::move(stream)), phase_(std::move(phase)), answerer_(std::move(answerer)),
          body_limit_(body_limit), bodies_(std::move(bodies)), limits_(limits),
          slots_(std::make_shared<StreamSlots>(stream_->get_executor())),
          wake_(stream_->get_executor(), Clock::time_point::max()) {}
    ~Connection() {
        if (session_)
            nghttp2_session_del(session_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Task<void> run(boost::beast::flat_buffer& received) {
        if (!open_session())
            co_return;
        stream_->expires_never();
        last_read_ = Clock::now();
        phase_->wind_down = [this] { go_away(); };
        if (phase_->winding_down)
            go_away();
        auto bytes = received.data();
        if (!feed(static_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            input_ended_ = true;
        received.consume(received.size());
        co_await (read_loop() && write_loop());
        phase_->wind_down = nullptr;
        finished_ = true;
        // The session's deletion closes the streams it leaves open without a word: they end here,
        // and their bodies go back to the budget with them.
        exchanges_.clear();
        // The handlers still running keep the connection's place under the server's cap, and
        // within a stop's reach, as an HTTP/1.1 connection's one handler does.
        co_await slots_->all_given_back();
    }

private:
    bool open_session() {
        nghttp2_session_callbacks* callbacks = nullptr;
        if (nghttp2_session_callbacks_new(&callbacks) != 0)
            return false;
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Connection::on_begin_headers);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &Connection::on_header);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Connection::on_frame_recv);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Connection::on_data_chunk);
        nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Connection::on_frame_send);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Connection::on_stream_close);
        nghttp2_option* options = nullptr;
        int made = nghttp2_option_new(&options);
        if (made == 0) {
            nghttp2_option_set_stream_reset_rate_limit(options, reset_burst, resets_per_second);
            nghttp2_option_set_max_continuations(options, max_continuations);
            made = nghttp2_session_server_new2(&session_, callbacks, this, options);
            nghttp2_option_del(options);
        }
        nghttp2_session_callbacks_del(callbacks);
        if (made != 0)
            return false;
        nghttp2_settings_entry settings[] = {
            {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, max_concurrent_streams}};
        return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) == 0;
    }

    static Connection& self(void* user_data) { return *static_cast<Connection*>(user_data); }

    std::shared_ptr<Exchange> exchange(std::int32_t id) {
        auto found = exchanges_.find(id);
        return found == exchanges_.end() ? nullptr : found->second;
    }

    static int on_begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
        if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST)
            return 0;
        auto& connection = self(user_data);
        auto id = frame->hd.stream_id;
        // The library counts only the streams still open; handlers of reset ones run on.
        if (connection.slots_->used() >= max_concurrent_streams)
            nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
        else
            connection.exchanges_[id] = std::make_shared<Exchange>(id, connection.slots_, connection.bodies_);
        return 0;
    }

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name_bytes,
                         std::size_t name_length, const std::uint8_t* value_bytes, std::size_t value_length,
                         std::uint8_t, void* user_data) {
        if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST)
            return 0; // trailers are not read
        auto exchange = self(user_data).exchange(frame->hd.stream_id);
        if (!exchange)
            return 0;
        // Counted as HPACK counts a field's size.
        exchange->header_bytes += name_length + value_length + 32;
        if (exchange->header_bytes > header_limit) {
            exchange->header_too_large = true;
            return 0;
        }
        std::string_view name(reinterpret_cast<const char*>(name_bytes), name_length);
        std::string value(reinterpret_cast<const char*>(value_bytes), value_length);
        auto& request = exchange->request;
        if (name == ":method")
            request.method = std::move(value);
        else if (name == ":path") {
            request.target = std::move(value);
            request.path = request.target.substr(0, request.target.find('?'));
        } else if (name == ":authority")
            request.headers.add("host", std::move(value));
        else if (!name.starts_with(':'))
            request.headers.add(std::string(name), std::move(value));
        return 0;
    }

    static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        auto& connection = self(user_data);
        bool ends_stream = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
        if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA)
            return 0;
        auto exchange = connection.exchange(frame->hd.stream_id);
        if (!exchange)
            return 0;
        if (ends_stream)
            exchange->request_complete = true;
        if (exchange->dispatched)
            return 0;
        if (frame->hd.type == NGHTTP2_HEADERS && !ends_stream && !exchange->header_too_large) {
            // Refused unread: the client is not made to send what will be thrown away.
            auto declared = exchange->request.headers.get("content-length");
            auto length = declared ? parse_length(*declared) : std::nullopt;
            if (length && *length > connection.body_limit_)
                exchange->request.body_failure = body_too_large();
            else
                return 0;
        } else if (!ends_stream && !exchange->header_too_large)
            return 0;
        connection.dispatch(std::move(exchange));
        return 0;
    }

    static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                             std::size_t length, void* user_data) {
        auto& connection = self(user_data);
        auto exchange = connection.exchange(stream_id);
        if (!exchange || exchange->dispatched)
            return 0;
        exchange->last_received = Clock::now();
        if (auto failure = connection.hold(*exchange, length)) {
            connection.release_body(*exchange);
            exchange->request.body_failure = std::move(*failure);
            connection.dispatch(std::move(exchange));
            return 0;
        }
        exchange->request.body.append(reinterpret_cast<const char*>(data), length);
        return 0;
    }

    // Makes room for `length` more bytes of the stream's body within the connection's budget and
    // the server's, which count the memory the body holds: the body grows to its declared length
    // at once, or by doubling, never past what the connection's budget has left for it. The
    // failure when either has too little.
    std::optional<BodyFailure> hold(Exchange& exchange, std::size_t length) {
        auto& body = exchange.request.body;
        auto needed = body.size() + length;
        auto others = buffered_ - exchange.held.bytes();
        auto room = body_limit_ > others ? body_limit_ - others : 0;
        if (needed > room)
            return body_too_large();
        if (needed <= body.capacity())
            return std::nullopt;
        auto declared = exchange.request.headers.get("content-length");
        auto length_declared = declared ? parse_length(*declared) : std::nullopt;
        auto wanted = length_declared && *length_declared >= needed ? *length_declared
                                                                    : std::max(needed, 2 * body.capacity());
        // A fresh string: growing one in place rounds its capacity up to twice the old one.
        std::string grown;
        grown.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, room)));
        // Refused before a byte is copied in: the pages of a string reserved but not written are
        // not yet the process's.
        if (!exchange.held.grow_to(grown.capacity()))
            return bodies_at_budget();
        grown.append(body);
        body.swap(grown);
        buffered_ = others + body.capacity();
        return std::nullopt;
    }

    // Gives the body's share of the budgets back; its bytes go with it.
    void release_body(Exchange& exchange) {
        buffered_ -= exchange.held.bytes();
        exchange.held.let_go();
        std::string().swap(exchange.request.body);
    }

    // The rest of a refused body is taken in and dropped for a while, as on HTTP/1.1: a client
    // reset at once may lose the answer (curl does).
    static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA)
            return 0;
        auto exchange = self(user_data).exchange(frame->hd.stream_id);
        if (!exchange)
            return 0;
        exchange->progress = Clock::now();
        if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)
            exchange->answered = exchange->progress;
        return 0;
    }

    static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
        auto& connection = self(user_data);
        if (auto exchange = connection.exchange(stream_id)) {
            exchange->closed = true;
            if (!exchange->dispatched)
                connection.release_body(*exchange);
            connection.exchanges_.erase(stream_id);
        }
        return 0;
    }

    // Runs the work after the session's call that asked for it has returned: nghttp2 is not
    // entered again from inside its own callbacks.
    void later(Task<void> work) {
        auto executor = stream_->get_executor();
        asio::post(executor, [executor, work = std::move(work)]() mutable {
            asio::co_spawn(executor, std::move(work), asio::detached);
        });
    }

    void dispatch(std::shared_ptr<Exchange> exchange) {
        exchange->dispatched = true;
        later(respond(shared_from_this(), std::move(exchange)));
    }

    static Task<void> respond(std::shared_ptr<Connection> self, std::shared_ptr<Exchange> exchange) {
        // Not a conditional expression: GCC 12 mishandles a co_await inside one.
        Response response;
        if (exchange->header_too_large)
            response = text_response(431, std::string(header_too_large_text));
        else
            response = co_await self->answerer_(exchange->request);
        self->release_body(*exchange);
        make_sendable(response);
        // As on HTTP/1.1 the head waits for the first chunk: an error known before it goes out is
        // answered as such.
        bool head = exchange->request.method == "HEAD";
        if (response.stream && !head && response.length != 0 && !exchange->closed && !self->finished_) {
            auto item = co_await first_item(response);
            if (!item)
                exchange->ended = true;
            else
                exchange->chunk = std::move(**item);
        }
        if (exchange->closed || self->finished_)
            co_return;
        self->submit(*exchange, std::move(response));
        self->wake();
    }

    void submit(Exchange& exchange, Response response) {
        exchange.progress = Clock::now();
        exchange.response = std::move(response);
        const auto& answer = exchange.response;
        bool head = exchange.request.method == "HEAD";
        auto length = answer.stream ? answer.length : std::optional<std::uint64_t>(answer.body.size());

        std::vector<std::pair<std::string, std::string>> fields;
        fields.emplace_back(":status", std::to_string(answer.status));
        for (const auto& [name, value] : answer.headers.fields()) {
            auto lower = lower_case(name);
            if (!connection_specific(lower) && lower != "content-length")
                fields.emplace_back(std::move(lower), value);
        }
        if (length && !bodiless(answer.status))
            fields.emplace_back("content-length", std::to_string(*length));
        std::vector<nghttp2_nv> headers;
        for (auto& [name, value] : fields)
            headers.push_back({reinterpret_cast<std::uint8_t*>(name.data()),
                               reinterpret_cast<std::uint8_t*>(value.data()), name.size(), value.size(),
                               NGHTTP2_NV_FLAG_NONE});

        bool has_body = !head && !bodiless(answer.status) && (!length || *length > 0);
        nghttp2_data_provider provider{};
        provider.source.ptr = &exchange;
        provider.read_callback = &Connection::read_body;
        nghttp2_submit_response(session_, exchange.id, headers.data(), headers.size(),
                                has_body ? &provider : nullptr);
    }

    static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                             std::uint32_t* flags, nghttp2_data_source* source, void* user_data) {
        return self(user_data).read_body(*static_cast<Exchange*>(source->ptr), buffer, length, *flags);
    }

    ssize_t read_body(Exchange& exchange, std::uint8_t* buffer, std::size_t room, std::uint32_t& flags) {
        auto& answer = exchange.response;
        if (!answer.stream) {
            auto count = std::min(room, answer.body.size() - exchange.body_offset);
            std::memcpy(buffer, answer.body.data() + exchange.body_offset, count);
            exchange.body_offset += count;
            if (exchange.body_offset == answer.body.size())
                flags |= NGHTTP2_DATA_FLAG_EOF;
            return static_cast<ssize_t>(count);
        }
        bool short_of_length = answer.length && exchange.sent < *answer.length;
        // Only resetting the stream tells the client that its answer was cut short.
        if (exchange.failed || (exchange.ended && exchange.chunk.empty() && short_of_length))
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        if (exchange.chunk_offset < exchange.chunk.size()) {
            std::size_t count = std::min(room, exchange.chunk.size() - exchange.chunk_offset);
            if (answer.length)
                count =
                    static_cast<std::size_t>(std::min<std::uint64_t>(count, *answer.length - exchange.sent));
            std::memcpy(buffer, exchange.chunk.data() + exchange.chunk_offset, count);
            exchange.chunk_offset += count;
            exchange.sent += count;
            bool length_out = answer.length && exchange.sent >= *answer.length;
            if (exchange.chunk_offset == exchange.chunk.size() || length_out) {
                answer.stream->recycle(std::move(exchange.chunk));
                exchange.chunk.clear();
                exchange.chunk_offset = 0;
                // Once the announced length is out the stream is not asked again.
                if (length_out)
                    exchange.ended = true;
                else
                    fetch(exchange); // read while these bytes go out
            }
            if (exchange.ended && exchange.chunk.empty())
                flags |= NGHTTP2_DATA_FLAG_EOF;
            return static_cast<ssize_t>(count);
        }
        if (exchange.ended) {
            flags |= NGHTTP2_DATA_FLAG_EOF;
            return 0;
        }
        fetch(exchange);
        exchange.deferred = true;
        return NGHTTP2_ERR_DEFERRED;
    }

    void fetch(Exchange& exchange) {
        if (exchange.fetching || exchange.ended || exchange.failed)
            return;
        exchange.fetching = true;
        later(pull(shared_from_this(), exchange.shared_from_this()));
    }

    static Task<void> pull(std::shared_ptr<Connection> self, std::shared_ptr<Exchange> exchange) {
        auto item = co_await next_item(*exchange->response.stream);
        exchange->fetching = false;
        exchange->progress = Clock::now();
        if (exchange->closed || self->finished_)
            co_return;
        if (!item)
            exchange->ended = true;
        else if (!item->has_value())
            exchange->failed = true;
        else {
            exchange->chunk = std::move(**item);
            exchange->chunk_offset = 0;
        }
        if (std::exchange(exchange->deferred, false))
            nghttp2_session_resume_data(self->session_, exchange->id);
        self->wake();
    }

    bool feed(const std::uint8_t* data, std::size_t size) {
        return nghttp2_session_mem_recv(session_, data, size) >= 0;
    }

    Task<void> read_loop() {
        std::array<std::uint8_t, 16 * 1024> buffer;
        while (!input_ended_) {
            auto [error, count] = co_await stream_->socket().async_read_some(asio::buffer(buffer), as_result);
            if (error)
                break;
            last_read_ = Clock::now();
            if (!feed(buffer.data(), count))
                break;
            wake();
        }
        input_ended_ = true;
        wake();
    }

    Task<void> write_loop() {
        std::vector<std::uint8_t> out;
        while (true) {
            out.clear();
            bool broken = false;
            while (out.size() < write_batch) {
                const std::uint8_t* data = nullptr;
                auto count = nghttp2_session_mem_send(session_, &data);
                broken = count < 0;
                if (count <= 0)
                    break;
                out.insert(out.end(), data, data + count);
            }
            if (!out.empty()) {
                // A client that takes no bytes at all stalls every stream at once: its connection
                // goes once a write has waited for it for the idle time.
                stream_->expires_after(limits_.idle_time);
                auto [error, _] = co_await asio::async_write(*stream_, asio::buffer(out), as_result);
                if (error)
                    break;
                continue;
            }
            if (broken || input_ended_ ||
                (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)))
                break;
            co_await wait_for_work();
            keep_time_bounds();
        }
        close_socket(*stream_); // ends the read loop
    }

    void wake() {
        woken_ = true;
        wake_.cancel();
    }

    Task<void> wait_for_work() {
        if (!std::exchange(woken_, false)) {
            wake_.expires_at(next_deadline());
            co_await wake_.async_wait(as_result);
            woken_ = false;
        }
    }

    // An idle connection is dropped after the idle time, as on HTTP/1.1; an open stream when its
    // deadline comes.
    Clock::time_point next_deadline() const {
        if (exchanges_.empty())
            return last_read_ + limits_.idle_time;
        auto deadline = Clock::time_point::max();
        for (const auto& [_, exchange] : exchanges_)
            deadline = std::min(deadline, exchange->deadline(limits_).value_or(Clock::time_point::max()));
        return deadline;
    }

    void keep_time_bounds() {
        auto now = Clock::now();
        if (exchanges_.empty()) {
            if (now >= last_read_ + limits_.idle_time)
                nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
            return;
        }
        for (const auto& [id, exchange] : exchanges_)
            if (auto deadline = exchange->deadline(limits_); deadline && now >= *deadline)
                nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id,
                                          exchange->answered ? NGHTTP2_NO_ERROR : NGHTTP2_CANCEL);
    }

    // Takes no stream past those already begun, and ends once they are answered.
    void go_away() {
        nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session_),
                              NGHTTP2_NO_ERROR, nullptr, 0);
        wake();
    }

    std::shared_ptr<Stream> stream_;
    std::shared_ptr<Phase> phase_;
    Answerer answerer_;
    // What the request bodies of all streams may hold together: as much as the one body that an
    // HTTP/1.1 connection takes at a time, however many streams share the connection.
    const std::size_t body_limit_;
    const std::shared_ptr<BodyBudget> bodies_;
    std::size_t buffered_ = 0;
    const Limits limits_;
    nghttp2_session* session_ = nullptr;
    const std::shared_ptr<StreamSlots> slots_;
    std::map<std::int32_t, std::shared_ptr<Exchange>> exchanges_;
    asio::steady_timer wake_;
    bool woken_ = false;
    bool input_ended_ = false;
    bool finished_ = false;
    Clock::time_point last_read_;
};

} // namespace

Task<void> serve_http2(std::shared_ptr<Stream> stream, std::shared_ptr<Phase> phase,
                       boost::beast::flat_buffer& received, Answerer answerer, std::size_t body_limit,
                       std::shared_ptr<BodyBudget> bodies, const Limits& limits) {
    auto connection = std::make_shared<Connection>(std::move(stream), std::move(phase), std::move(answerer),
                                                   body_limit, std::move(bodies), limits);
    co_await connection->run(received);
}

} // namespace halvix::http::detail
