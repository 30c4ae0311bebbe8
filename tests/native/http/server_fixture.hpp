// The server under test for the HTTP server layer's suites: a router of small routes (echoes,
// streamed bodies whole, cut short or held at a gate, a JSON body route) on a runtime of two
// threads, and the streams those routes answer with.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/blocking.hpp"
#include "http/json_body.hpp"
#include "http/server.hpp"

namespace halvix::http::testing_server {

using namespace std::chrono_literals;

// Polls the condition until it holds or the time is out; whether it held.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    // The condition is tried before the clock is looked at, so it runs at least once even with a
    // limit of zero. The limit is checked only between tries: a condition that itself takes long,
    // such as a whole request, can overrun it.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Yields the given chunks, then an error when one is set; notes the chunks given back to it.
class ListStream : public BodyStream {
public:
    // The vector behind given_back is borrowed, not owned; with a null pointer the returned chunks
    // are simply dropped.
    ListStream(std::vector<std::string> chunks, std::optional<std::string> error,
               std::vector<std::string>* given_back)
        : chunks_(std::move(chunks)), error_(std::move(error)), given_back_(given_back) {}
    Task<std::optional<Chunk>> next() override {
        if (index_ < chunks_.size()) {
            const auto& text = chunks_[index_++];
            co_return Chunk(std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        if (error_) {
            // The exchange empties error_, so the error is yielded once and a further call reports
            // the plain end of the stream.
            auto error = std::exchange(error_, std::nullopt);
            co_return Chunk(std::unexpected(*error));
        }
        co_return std::nullopt;
    }
    void recycle(std::vector<std::uint8_t> bytes) override {
        if (given_back_)
            given_back_->emplace_back(bytes.begin(), bytes.end());
    }

private:
    std::vector<std::string> chunks_;
    std::optional<std::string> error_;
    std::vector<std::string>* given_back_;
    std::size_t index_ = 0;
};

// The length is only announced, never compared with the chunks, which lets routes promise more or
// less than they yield. With nullopt no length is promised, and over HTTP/1.1 the body goes out
// chunked.
inline Response streamed(std::vector<std::string> chunks, std::optional<std::uint64_t> length,
                         std::optional<std::string> error = std::nullopt,
                         std::vector<std::string>* given_back = nullptr) {
    Response response;
    response.headers.set("Content-Type", "audio/flac");
    response.stream = std::make_unique<ListStream>(std::move(chunks), std::move(error), given_back);
    response.length = length;
    return response;
}

// Echoes the request's method and parameters as JSON.
inline Task<Response> echo(Request& r) {
    // Starting from an explicit object makes a request without parameters show {} where a
    // default-made value would show null.
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    for (const auto& [name, value] : r.params)
        params[name] = value;
    co_return json_response(200, {{"method", r.method}, {"params", params}});
}

// Yields its first chunk, then waits until the gate opens before its second.
class GatedStream : public BodyStream {
public:
    // The stream keeps its own share of the gate but only a reference to the pool. It counts
    // itself when it is made, before any chunk is asked for, so a test can wait for the count to
    // learn that the handler has run.
    GatedStream(std::shared_future<void> gate, boost::asio::thread_pool& waiters, std::atomic<int>& begun)
        : gate_(std::move(gate)), waiters_(waiters) {
        ++begun;
    }
    Task<std::optional<Chunk>> next() override {
        // The first call takes step_ from 0 to 1 and yields abc; the second takes it to 2, passes
        // the check below, waits and yields def; the third takes it to 3 and ends the stream.
        if (step_++ == 0)
            co_return Chunk(std::vector<std::uint8_t>{'a', 'b', 'c'});
        if (step_ > 2)
            co_return std::nullopt;
        // A named closure: GCC 12 destroys a closure temporary in a co_await operand twice, and
        // with it this one's share of the gate.
        auto wait_for_gate = [gate = gate_] { gate.wait(); };
        // Waiting on the future blocks a whole thread, so it is done on the waiters' pool. On the
        // runtime's threads, two gated streams would leave nobody to serve the request that opens
        // the gate.
        co_await run_blocking(waiters_.get_executor(), std::move(wait_for_gate));
        co_return Chunk(std::vector<std::uint8_t>{'d', 'e', 'f'});
    }

private:
    std::shared_future<void> gate_;
    boost::asio::thread_pool& waiters_;
    int step_ = 0;
};

// Yields 64 KiB chunks for as long as it is read; counts the streams alive.
class EndlessStream : public BodyStream {
public:
    // The constructor and destructor keep the count balanced, so it returns to zero once the
    // server has let go of every such stream.
    explicit EndlessStream(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~EndlessStream() override { --alive_; }
    Task<std::optional<Chunk>> next() override { co_return Chunk(std::vector<std::uint8_t>(64 * 1024, 'x')); }

private:
    std::atomic<int>& alive_;
};

// Yields its chunks, then throws.
class ThrowingStream : public BodyStream {
public:
    explicit ThrowingStream(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
    Task<std::optional<Chunk>> next() override {
        // The index stays at the end after a throw, so each later call throws again. With an empty
        // list the very first call throws, before any byte is out.
        if (index_ == chunks_.size())
            throw std::runtime_error("the stream broke");
        const auto& text = chunks_[index_++];
        co_return Chunk(std::vector<std::uint8_t>(text.begin(), text.end()));
    }

private:
    std::vector<std::string> chunks_;
    std::size_t index_ = 0;
};

inline Response streamed_from(std::unique_ptr<BodyStream> stream, std::optional<std::uint64_t> length) {
    Response response;
    response.stream = std::move(stream);
    response.length = length;
    return response;
}

// Handlers run on the two runtime threads while the test body runs on its own, so what both sides
// touch is atomic, goes through a promise, or is ordered by the requests themselves.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The work guard keeps run() from returning while there is nothing to do yet, so the
        // threads may start before the server. There are two so that one can still serve while
        // /hold blocks the other.
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([this] { io.run(); });
        server = start_server({});
        port = server->port();
    }
    void TearDown() override {
        // The gate has to open first. A /hold handler blocked on it cannot be interrupted by
        // io.stop(), and the join below would then wait forever.
        open_gate();
        server.reset();
        guard.reset();
        // This makes run() return even if connections still have work pending. The joins must
        // follow before the members go, as destroying a joinable std::thread ends the program.
        io.stop();
        for (auto& t : threads)
            t.join();
    }

    // Tests also call this for further servers with limits of their own. These share the fixture's
    // runtime, gate and counters, and port "0" lets the system pick a free port for each. The
    // result is null when the bind fails.
    std::unique_ptr<Server> start_server(Limits limits) {
        auto bound =
            Server::bind(io, "127.0.0.1", "0", boost::asio::socket_base::max_listen_connections, limits);
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a pointer; hence the separate check below.
        EXPECT_TRUE(bound) << bound.error();
        if (!bound)
            return nullptr;
        auto wait = [this](Request&) -> Task<Response> {
            // Waits for the gate without holding a thread, as a handler waiting for a share or for
            // the page does.
            ++waits_begun;
            boost::asio::steady_timer tick(co_await boost::asio::this_coro::executor);
            while (!gate_is_open) {
                tick.expires_after(10ms);
                // With as_tuple an error of the wait comes back as a value instead of an
                // exception. It is dropped, since only the gate decides when the loop ends.
                co_await tick.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            }
            co_return text_response(200, "waited");
        };
        Router router;
        router.get("/health", [](Request&) -> Task<Response> { co_return text_response(200, "ok"); })
            .get("/smb/:library_id", echo)
            .get("/smb/:library_id/*path", echo)
            .get("/stream/whole",
                 [this](Request&) -> Task<Response> {
                     // The three chunks add up to the announced length, 3 + 4 + 1 = 8.
                     co_return streamed({"abc", "defg", "h"}, 8, std::nullopt, &given_back);
                 })
            .get("/stream/exact",
                 [](Request&) -> Task<Response> {
                     // The chunks alone make up the 5 announced bytes, so the error shows only if
                     // the server asks a third time.
                     co_return streamed({"abc", "de"}, 5, "never asked for");
                 })
            .get("/stream/longer",
                 [](Request&) -> Task<Response> {
                     // A file that grew between its open and its reads yields more than announced.
                     co_return streamed({"abc", "defg"}, 5);
                 })
            .get("/stream/failing",
                 [](Request&) -> Task<Response> { co_return streamed({}, 10, "read failed"); })
            .get("/stream/throwing",
                 [](Request&) -> Task<Response> {
                     // Nothing is yielded before the throw, so the failure comes while the server
                     // can still choose another status; the next route fails after 3 of its 10
                     // bytes, when the head is already out.
                     co_return streamed_from(std::make_unique<ThrowingStream>(std::vector<std::string>{}),
                                             10);
                 })
            .get("/stream/throwing-later",
                 [](Request&) -> Task<Response> {
                     co_return streamed_from(
                         std::make_unique<ThrowingStream>(std::vector<std::string>{"abc"}), 10);
                 })
            .get("/stream/endless",
                 [this](Request&) -> Task<Response> {
                     co_return streamed_from(std::make_unique<EndlessStream>(endless_alive), std::nullopt);
                 })
            .get("/bodiless",
                 [](Request&) -> Task<Response> {
                     auto response = text_response(204, "a body where none may be");
                     co_return response;
                 })
            .get("/big-field",
                 [](Request&) -> Task<Response> {
                     auto response = text_response(200, "ok");
                     response.headers.set("X-Big", std::string(70000, 'a'));
                     co_return response;
                 })
            .get("/wait", wait)
            .put("/wait", wait) // holding its body meanwhile
            .put("/count",
                 [this](Request&) -> Task<Response> {
                     // The count rises only if the handler runs at all, which is how a test tells
                     // that a request with an unfinished body never got this far.
                     ++counted;
                     co_return text_response(200, "counted");
                 })
            .get(
                "/count",
                [this](Request&) -> Task<Response> { co_return text_response(200, std::to_string(counted)); })
            .get("/stream/given-back",
                 [this](Request&) -> Task<Response> {
                     std::string texts;
                     for (const auto& text : given_back)
                         texts += (texts.empty() ? "" : ",") + text;
                     co_return text_response(200, texts);
                 })
            .get("/stream/chunked",
                 [](Request&) -> Task<Response> {
                     co_return streamed({"abc", "de"}, std::nullopt);
                 })
            .get("/stream/broken",
                 [](Request&) -> Task<Response> { co_return streamed({"abc"}, 10, "read failed"); })
            .get("/stream/gated",
                 [this](Request&) -> Task<Response> {
                     Response response;
                     // The length set below is that of both chunks, abc and def, so the answer
                     // stays incomplete until the gate opens.
                     response.stream = std::make_unique<GatedStream>(gate_opened, gate_waiters, gated_begun);
                     response.length = 6;
                     co_return response;
                 })
            .get("/hold",
                 [this](Request&) -> Task<Response> {
                     // Holds its runtime thread: what is posted to the connection meanwhile waits.
                     held.set_value();
                     gate_opened.wait();
                     co_return text_response(200, "held");
                 })
            .get("/gate/open",
                 [this](Request&) -> Task<Response> {
                     // Opening the gate from a handler lets one stream of a connection release
                     // another, which works only if the server runs them side by side.
                     open_gate();
                     co_return text_response(200, "opened");
                 })
            .get("/blocking",
                 [this](Request&) -> Task<Response> {
                     // The closure is named for the reason given in GatedStream.
                     auto from_the_pool = [] { return std::string("from the pool"); };
                     auto text = co_await run_blocking(pool.get_executor(), std::move(from_the_pool));
                     co_return text_response(200, text);
                 })
            .put("/body-capacity",
                 [](Request& r) -> Task<Response> {
                     // The capacity is the memory set aside for the body, which may be more than
                     // its size.
                     co_return text_response(200, std::to_string(r.body.capacity()));
                 })
            .put("/album",
                 [](Request& r) -> Task<Response> {
                     auto body = json_body(r, {100, "too many entries"});
                     // The error is a finished response with its status and text, so it goes out
                     // as it is.
                     if (!body)
                         co_return std::move(body.error());
                     co_return text_response(200, body->dump());
                 })
            .body_limit(64);
        (*bound)->serve(std::move(router));
        return std::move(*bound);
    }

    // The tests, /gate/open and TearDown may all call this, from different threads. call_once lets
    // the later calls pass, where a second set_value would throw. Both signals are needed: /wait
    // polls the flag, while /hold and the gated streams wait on the future.
    void open_gate() {
        std::call_once(gate_once, [this] {
            gate_is_open = true;
            gate.set_value();
        });
    }

    // This points at the server made in SetUp; tests that start another build its address from
    // that server's port.
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port) + target;
    }

    // Members are destroyed in reverse order, so the guard and the server, declared below, go
    // before the context they use.
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard =
        boost::asio::make_work_guard(io);
    boost::asio::thread_pool pool{1};
    std::vector<std::thread> threads;
    std::promise<void> gate;
    // This must stay below the promise, whose future can be taken only once. Sharing it lets any
    // number of streams and handlers wait on copies.
    std::shared_future<void> gate_opened = gate.get_future().share();
    std::once_flag gate_once;
    // A waiting gated stream occupies one thread here, so four can wait at once and a further one
    // queues until the gate opens.
    boost::asio::thread_pool gate_waiters{4};
    std::atomic<int> gated_begun = 0;
    std::atomic<bool> gate_is_open = false;
    // Raised before the first pause, so it tells how many /wait handlers have begun, not how many
    // are still waiting.
    std::atomic<int> waits_begun = 0;
    std::atomic<int> endless_alive = 0;
    std::atomic<int> counted = 0;
    // The /hold handler sets this just before it blocks, which tells the test that a runtime
    // thread is now taken. A promise can be set only once, so a test may request /hold only once.
    std::promise<void> held;
    std::unique_ptr<Server> server;
    std::uint16_t port = 0;
    // Chunks of /stream/whole given back; read by a later request of the same connection, which
    // the server takes up only once the answer before is written.
    std::vector<std::string> given_back;
};

} // namespace halvix::http::testing_server
