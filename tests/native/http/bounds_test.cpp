// What one client may hold of a server, and for how long, as a client that means harm would try
// it: HTTP/2 streams that share a connection's body budget, bodies cut short or trickling, streams
// whose answer makes no progress, streams reset right after their request or left to their handlers by
// a closed connection, header blocks in many pieces, and floods of connections past the cap.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include "h2_client.hpp"
#include "raw_client.hpp"
#include "server_fixture.hpp"

namespace halvix::http {
namespace {

using namespace std::chrono_literals;
using namespace testing_server;
using testing::H2Connection;

const std::vector<std::pair<std::string, std::string>> json_type{{"content-type", "application/json"}};

// The status of each stream's answer as its HEADERS frame comes in, until every stream named has
// one or the connection ends.
std::map<std::uint32_t, std::string> statuses(H2Connection& h2, const std::set<std::uint32_t>& streams) {
    std::map<std::uint32_t, std::string> seen;
    while (seen.size() < streams.size()) {
        auto frame = h2.next();
        if (!frame)
            break;
        if (frame->type == NGHTTP2_HEADERS && streams.contains(frame->stream))
            seen[frame->stream] = frame->fields[":status"];
    }
    return seen;
}

// On HTTP/1.1 a connection takes in one request body at a time; the streams of an HTTP/2
// connection take in theirs together, and together they may hold no more than that one.
TEST_F(ServerTest, TheStreamsOfAnHttp2ConnectionShareOneBodyBudget) {
    H2Connection h2(port);
    const std::string body = "[" + std::string(38, ' ') + "]"; // 40 of the route's 64 bytes
    h2.request(1, "PUT", "/album", false, json_type);
    h2.data(1, body, false);
    h2.request(3, "PUT", "/album", false, json_type);
    h2.data(3, body, false);
    h2.data(1, "", true);
    h2.data(3, "", true);
    EXPECT_EQ(statuses(h2, {1, 3}), (std::map<std::uint32_t, std::string>{{1, "200"}, {3, "413"}}));

    // Once answered, a body no longer counts.
    h2.request(5, "PUT", "/album", false, json_type);
    h2.data(5, body, true);
    EXPECT_EQ(statuses(h2, {5}), (std::map<std::uint32_t, std::string>{{5, "200"}}));
}

// What a body holds is what the budget counts, however its pieces fall: a body grown by doubling
// as its pieces came held up to twice the budget, with its length declared or not.
TEST_F(ServerTest, AnHttp2BodyHoldsNoMoreThanTheConnectionsBudget) {
    const std::string body = "[" + std::string(60, ' ') + "]"; // 62 of the route's 64 bytes
    for (bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "length declared" : "no length declared");
        H2Connection h2(port);
        h2.request(1, "PUT", "/body-capacity", false,
                   declared ? std::vector<std::pair<std::string, std::string>>{{"content-length", "62"}}
                            : std::vector<std::pair<std::string, std::string>>{});
        for (std::size_t at = 0; at < body.size(); at += 16)
            h2.data(1, body.substr(at, 16), false);
        h2.data(1, "", true);
        auto answer = h2.next_of(NGHTTP2_DATA, 1);
        ASSERT_TRUE(answer);
        EXPECT_LE(std::stoul(answer->payload), 64u);
    }
}

// The server's connections together hold no more request bodies than its budget, over both
// protocols: past it a body is refused until a held one is let go.
TEST_F(ServerTest, TheServersConnectionsShareOneBodyBudget) {
    const std::string body = "[" + std::string(58, ' ') + "]"; // 60 of the route's 64 bytes
    auto budgeted = start_server({.bodies = 2 * 64});
    auto budgeted_port = budgeted->port();
    auto http1_put = [&](const std::string& target, bool declared) {
        auto connection = std::make_unique<testing::RawConnection>(budgeted_port);
        std::string head = "PUT " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
        connection->send(declared
                             ? head + "Content-Length: 60\r\n\r\n" + body
                             : head + "Transfer-Encoding: chunked\r\n\r\n3c\r\n" + body + "\r\n0\r\n\r\n");
        return connection;
    };
    auto http2_put = [&](const std::string& target) {
        auto connection = std::make_unique<H2Connection>(budgeted_port);
        connection->request(1, "PUT", target, false, json_type);
        connection->data(1, body, true);
        return connection;
    };

    // Two bodies held by handlers that wait, one on each protocol.
    auto held_http1 = http1_put("/wait", true);
    auto held_http2 = http2_put("/wait");
    ASSERT_TRUE(eventually([&] { return waits_begun == 2; }));

    const std::string busy = "the server is holding as many request bodies as it can; try again shortly";
    for (bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "length declared" : "chunked");
        EXPECT_TRUE(http1_put("/album", declared)->read_until("HTTP/1.1 503 Service Unavailable"));
    }
    auto refused_http2 = http2_put("/album");
    EXPECT_EQ(statuses(*refused_http2, {1}), (std::map<std::uint32_t, std::string>{{1, "503"}}));
    auto text = refused_http2->next_of(NGHTTP2_DATA, 1);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->payload, "Failed to buffer the request body: " + busy);

    // Once their handlers end, the bodies no longer count.
    open_gate();
    EXPECT_TRUE(held_http1->read_until("waited"));
    EXPECT_EQ(statuses(*held_http2, {1}), (std::map<std::uint32_t, std::string>{{1, "200"}}));
    EXPECT_TRUE(http1_put("/album", false)->read_until("HTTP/1.1 200 OK"));
    EXPECT_EQ(statuses(*http2_put("/album"), {1}), (std::map<std::uint32_t, std::string>{{1, "200"}}));
}

// However a request ends before its handler runs, its body's share of the server's budget comes
// back: a client that lost or broke its connection mid-upload left its share held for good, and
// once the budget was gone every body was refused, those of HTTP/1.1 included.
TEST_F(ServerTest, ABodyCutShortGivesItsShareOfTheBudgetBack) {
    const std::string body = "[" + std::string(58, ' ') + "]"; // 60 of the route's 64 bytes
    const std::vector<std::pair<std::string, std::string>> declared{{"content-type", "application/json"},
                                                                    {"content-length", "60"}};
    struct Case {
        std::string name;
        std::function<void(H2Connection&)> end;
    };
    for (const auto& c : std::vector<Case>{
             {"the connection closes", [](H2Connection&) {}},
             {"a connection error",
              [](H2Connection& h2) {
                  h2.data(0, "x", false);
                  EXPECT_TRUE(h2.next_of(NGHTTP2_GOAWAY));
              }},
             {"the stream is reset", [](H2Connection& h2) { h2.reset(1); }},
         }) {
        SCOPED_TRACE(c.name);
        auto budgeted = start_server({.bodies = 2 * 64});
        auto budgeted_port = budgeted->port();
        // More bodies cut short than the budget holds, each of them begun.
        for (int i = 0; i < 3; ++i) {
            H2Connection h2(budgeted_port);
            h2.request(1, "PUT", "/album", false, declared);
            h2.data(1, body.substr(0, 16), false);
            h2.ping();
            ASSERT_TRUE(h2.next_of(NGHTTP2_PING));
            c.end(h2);
        }
        auto plain_put = [&] {
            return testing::parse_answer(
                       testing::exchange_raw(
                           budgeted_port,
                           "PUT /album HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Content-Length: 60\r\nConnection: close\r\n\r\n" +
                               body))
                .status;
        };
        EXPECT_TRUE(eventually([&] { return plain_put() == 200; })) << "the budget stays held";
    }
}

// A stream whose client never opens its window makes no progress: it is reset once the idle time
// is out, and gives back what its answer holds (on the proxy an open file and its read-ahead).
TEST_F(ServerTest, ResetsAnHttp2StreamWhoseAnswerMakesNoProgress) {
    auto quick = start_server({.idle_time = 1s});
    H2Connection h2(quick->port(), {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0}});
    h2.request(1, "GET", "/stream/endless");
    auto reset = h2.next_of(NGHTTP2_RST_STREAM, 1);
    ASSERT_TRUE(reset) << "the stalled stream is still open";
    EXPECT_TRUE(eventually([&] { return endless_alive == 0; })) << "the stalled answer is still held";
}

// A client that stops reading the connection itself stalls every stream on it: the connection is
// closed once its writes have made no progress for the idle time.
TEST_F(ServerTest, ClosesAnHttp2ConnectionWhoseClientStopsReading) {
    auto quick = start_server({.idle_time = 1s});
    H2Connection h2(quick->port(), {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0x7fffffff}});
    h2.window_update(0, 0x7fffffff - 65535);
    h2.request(1, "GET", "/stream/endless");
    EXPECT_TRUE(eventually([&] { return endless_alive == 1; }));
    EXPECT_TRUE(eventually([&] { return endless_alive == 0; }, 20s)) << "the stalled answer is still held";
}

// The :status of the stream's answer, "reset" when the server resets the stream instead, or
// "nothing" when the connection ends or the time is out first.
std::string outcome_of(H2Connection& h2, std::uint32_t stream) {
    while (auto frame = h2.next()) {
        if (frame->stream != stream)
            continue;
        if (frame->type == NGHTTP2_HEADERS)
            return frame->fields[":status"];
        if (frame->type == NGHTTP2_RST_STREAM)
            return "reset";
    }
    return "nothing";
}

// The idle time bounds a pause in an HTTP/2 request body, as on HTTP/1.1: a body whose pieces keep
// coming is taken whole however long it takes, as a large upload over a slow link, and one that
// stops coming is reset without its handler run.
TEST_F(ServerTest, CutsAnHttp2BodyOnlyAfterAPauseOfTheIdleTime) {
    auto quick = start_server({.idle_time = 1s});
    const std::string body(40, 'x');
    struct Case {
        const char* name;
        std::size_t sent;
        const char* outcome;
    };
    for (const auto& c : std::vector<Case>{{"the body keeps coming", body.size(), "200"},
                                           {"the body stops coming", 10, "reset"}}) {
        SCOPED_TRACE(c.name);
        H2Connection h2(quick->port());
        h2.request(1, "PUT", "/count", false, {{"content-length", std::to_string(body.size())}});
        // Twice the idle time for the whole body, each pause a tenth of it.
        for (std::size_t at = 0; at < c.sent; at += 2) {
            std::this_thread::sleep_for(100ms); // the client being slow, not the test
            h2.data(1, body.substr(at, 2), at + 2 == body.size());
        }
        EXPECT_EQ(outcome_of(h2, 1), c.outcome);
    }
    EXPECT_EQ(testing::request(quick->port(), "GET", "/count").body, "1");
}

// The stream limit that the server advertises, from its SETTINGS frame.
std::uint32_t advertised_stream_limit(H2Connection& h2) {
    auto settings = h2.next_of(NGHTTP2_SETTINGS);
    if (!settings)
        return 0;
    const auto& entries = settings->payload;
    for (std::size_t at = 0; at + 6 <= entries.size(); at += 6) {
        auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(std::uint8_t(entries[at + i])); };
        if (((byte(0) << 8) | byte(1)) == NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS)
            return (byte(2) << 24) | (byte(3) << 16) | (byte(4) << 8) | byte(5);
    }
    return 0;
}

// Streams reset right after their request: each handler that runs on holds its stream's slot, so
// a client starts no more at once than the few streams it may open, and the rest are refused.
TEST_F(ServerTest, AResetStreamHoldsItsSlotUntilItsHandlerEnds) {
    H2Connection h2(port);
    auto limit = advertised_stream_limit(h2);
    EXPECT_GT(limit, 0u);
    EXPECT_LE(limit, 16u) << "a small number of streams at once";
    const std::uint32_t streams = limit + 12;
    for (std::uint32_t i = 0; i < streams; ++i) {
        h2.request(1 + 2 * i, "GET", "/wait");
        h2.reset(1 + 2 * i);
    }
    std::uint32_t refused = 0;
    while (refused < streams - limit) {
        auto reset = h2.next_of(NGHTTP2_RST_STREAM);
        if (!reset)
            break;
        refused += reset->error_code() == NGHTTP2_REFUSED_STREAM;
    }
    EXPECT_EQ(refused, streams - limit);
    EXPECT_TRUE(eventually([&] { return waits_begun >= static_cast<int>(limit); }));
    EXPECT_EQ(waits_begun, static_cast<int>(limit));

    // The slots come back as the handlers end: a refused stream is tried again, as its client may.
    open_gate();
    std::string status;
    for (std::uint32_t id = 1 + 2 * streams; status.empty() && id < 1 + 2 * (streams + 100); id += 2) {
        h2.request(id, "GET", "/health");
        while (auto frame = h2.next()) {
            if (frame->stream != id)
                continue;
            if (frame->type == NGHTTP2_HEADERS)
                status = frame->fields[":status"];
            if (frame->type == NGHTTP2_HEADERS || frame->type == NGHTTP2_RST_STREAM)
                break;
        }
        if (status.empty())
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(status, "200");
}

// A connection holds its place under the cap until its last handler has ended, on HTTP/2 as on
// HTTP/1.1: a client that closed each connection right after opening its streams had the handlers
// of one connection after another running at once under a cap of one.
TEST_F(ServerTest, AnHttp2ConnectionHoldsItsPlaceUntilItsLastHandlerEnds) {
    auto capped = start_server({.connections = 1});
    auto capped_port = capped->port();
    std::uint32_t limit = 0;
    auto open_streams = [&](H2Connection& h2) {
        for (std::uint32_t i = 0; i < limit; ++i)
            h2.request(1 + 2 * i, "GET", "/wait");
    };
    {
        H2Connection h2(capped_port);
        limit = advertised_stream_limit(h2);
        open_streams(h2);
        ASSERT_TRUE(eventually([&] { return waits_begun == static_cast<int>(limit); }));
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("connection " + std::to_string(round + 2));
        H2Connection h2(capped_port);
        open_streams(h2);
        EXPECT_EQ(statuses(h2, {1}), (std::map<std::uint32_t, std::string>{{1, "503"}}))
            << "served while the handlers of a closed connection run";
    }
    EXPECT_EQ(waits_begun, static_cast<int>(limit));

    // Once they end, the place is free again.
    open_gate();
    EXPECT_TRUE(eventually([&] { return testing::request(capped_port, "GET", "/health").status == 200; }));
}

// The library's budget of resets is set for these servers: a client that keeps resetting its
// streams is told to go away long before the library's default of a thousand.
TEST_F(ServerTest, TellsAClientThatKeepsResettingStreamsToGoAway) {
    H2Connection h2(port);
    h2.cork();
    for (std::uint32_t i = 0; i < 100; ++i) {
        h2.request(1 + 2 * i, "GET", "/health");
        h2.reset(1 + 2 * i);
    }
    h2.uncork();
    EXPECT_TRUE(h2.next_of(NGHTTP2_GOAWAY)) << "the client may go on resetting";
}

// A header block may come in a few pieces; one in many ends its connection.
TEST_F(ServerTest, TakesAHeaderBlockInAFewPiecesOnly) {
    H2Connection few(port);
    few.request_in_pieces(1, "/health", 2);
    EXPECT_EQ(statuses(few, {1}), (std::map<std::uint32_t, std::string>{{1, "200"}}));

    H2Connection many(port);
    many.request_in_pieces(1, "/health", 6);
    EXPECT_FALSE(many.next_of(NGHTTP2_HEADERS, 1)) << "a block in seven pieces was taken";
    EXPECT_TRUE(many.closed());
}

// Holds every thread of the server's runtime in a handler of its own while it lives, so that the
// server neither accepts nor closes a connection meanwhile.
class PausedRuntime {
public:
    PausedRuntime(boost::asio::io_context& io, std::size_t threads) : held_(std::make_shared<Held>(threads)) {
        auto released = held_->release.get_future().share();
        for (std::size_t i = 0; i < threads; ++i)
            boost::asio::post(io, [held = held_, released] {
                held->arrived.count_down();
                released.wait();
            });
        held_->arrived.wait();
    }
    ~PausedRuntime() { held_->release.set_value(); }

private:
    struct Held {
        explicit Held(std::size_t threads) : arrived(static_cast<std::ptrdiff_t>(threads)) {}
        std::latch arrived;
        std::promise<void> release;
    };
    std::shared_ptr<Held> held_;
};

// The server's ends of the connections it holds on the port: sockets of this process bound to it
// that do not listen (those waiting in the listener's backlog have no descriptor yet). Exact only
// while nothing opens or closes a descriptor, which the caller sees to.
int sockets_held(std::uint16_t port) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename());
        sockaddr_in local{};
        socklen_t size = sizeof local;
        int listening = 0;
        socklen_t flag_size = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port)
            continue;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_size) == 0 && !listening)
            ++count;
    }
    return count;
}

// Connections past the cap are told so a few at a time; the rest wait in the listener's backlog
// rather than each holding a descriptor of the process.
TEST_F(ServerTest, HoldsOnlyAFewConnectionsPastItsCapAtOnce) {
    constexpr int cap = 2, refusals = 4, flood = 24;
    auto capped = start_server({.connections = cap, .refusals = refusals});
    auto capped_port = capped->port();
    // Counted on this thread, the only other one that opens or closes descriptors.
    auto held = [&] {
        PausedRuntime paused(io, threads.size());
        return sockets_held(capped_port);
    };
    std::vector<std::unique_ptr<testing::RawConnection>> idle;
    for (int i = 0; i < cap; ++i)
        idle.push_back(std::make_unique<testing::RawConnection>(capped_port));
    EXPECT_TRUE(eventually([&] { return held() == cap; }));

    std::vector<std::unique_ptr<testing::RawConnection>> flooding;
    for (int i = 0; i < flood; ++i) {
        flooding.push_back(std::make_unique<testing::RawConnection>(capped_port));
        flooding.back()->send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    // Each holds its connection open until all are answered, as a flood would; the server's
    // sockets are counted at every answer.
    int refused = 0, most = 0;
    for (auto& connection : flooding) {
        refused += connection->read_until("Too many open connections", 20s);
        most = std::max(most, held());
    }
    EXPECT_EQ(refused, flood);
    EXPECT_LE(most, cap + refusals);
}

} // namespace
} // namespace halvix::http
