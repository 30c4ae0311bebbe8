// The page's HTTP service against a loopback server: head and body, methods and bodies, the URL
// scope on the first URL and on every redirect, other schemes, failure texts, cancellation, the
// limits a call sets against slow, trickling and endless peers, and connections kept between requests.
#include "framework/plugins/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/plugins/curl_handle_pool.hpp"
#include "framework/plugins/http_transfer.hpp"
#include "keep_alive_http.hpp"
#include "loopback_http.hpp"
#include "service_call.hpp"

namespace halvix::framework::plugins {
namespace {

using halvix::testing::call_service;
using halvix::testing::KeepAliveHttp;
using halvix::testing::LoopbackHttp;
using halvix::testing::text_of;
using Socket = boost::asio::ip::tcp::socket;

const auto& home = halvix::testing::test_home();

// Waits for a condition that other threads bring about; false when it did not come in time.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

json entry(const char* pattern) {
    return json{{"url", pattern}};
}

std::unique_ptr<App> http_app() {
    Context context;
    context.config.identifier = "app.halvix.httptest";
    Capability capability;
    capability.identifier = "test";
    capability.windows = {""}; // calls without a window, as native tests make them
    capability.grants.push_back(
        {"http:default", {{entry("*://*:*")}, {entry("*://blocked.halvix.invalid")}}});
    context.capabilities.push_back(capability);
    Builder builder;
    builder.plugin(std::make_unique<HttpPlugin>());
    auto app = builder.build(std::move(context));
    if (!app)
        throw std::runtime_error(app.error());
    return std::move(*app);
}

class HttpService : public ::testing::Test {
protected:
    Reply::Answer call(const std::string& op, json args, std::optional<std::string> body = std::nullopt) {
        return call_service(*app, "plugin:http|" + op, std::move(args), std::move(body), "");
    }
    Reply::Answer fetch(json args, std::optional<std::string> body = std::nullopt) {
        args["rid"] = ++rid;
        return call("fetch", std::move(args), std::move(body));
    }
    // Reads part after part until the empty part that ends the body; the failure of a read otherwise.
    std::expected<std::string, std::string> read_body(const json& rid) {
        std::string body;
        while (true) {
            auto part = call("fetch_read_body", {{"rid", rid}});
            if (!part.ok)
                return std::unexpected(text_of(part));
            if (part.bytes->empty())
                return body;
            body += *part.bytes;
        }
    }

    std::unique_ptr<App> app = http_app();
    std::uint64_t rid = 0;
    std::atomic<int> silent_hits{0};
    std::atomic<bool> held_started{false};
    std::atomic<bool> held_released{false};
    static constexpr std::size_t large_size = 64u << 20;
    std::atomic<std::size_t> large_sent{0};
    std::atomic<std::size_t> endless_sent{0};
    // One block of the large body; the blocks repeat, so a lost or doubled part shows.
    static std::string large_block() {
        std::string block(1u << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i % 251);
        return block;
    }
    LoopbackHttp server{{
        {"/hello",
         [](const LoopbackHttp::Request&, Socket& s) {
             LoopbackHttp::answer(s, 200, "hello body", {"X-Test: yes", "Content-Type: text/plain"});
         }},
        {"/echo",
         [](const LoopbackHttp::Request& r, Socket& s) {
             auto type = r.headers.count("content-type") ? r.headers.at("content-type") : "";
             LoopbackHttp::answer(s, 201, r.method + " " + type + " " + r.body);
         }},
        {"/missing", [](const LoopbackHttp::Request&, Socket& s) { LoopbackHttp::answer(s, 404, "nope"); }},
        {"/unannounced",
         [](const LoopbackHttp::Request&, Socket& s) {
             boost::system::error_code ignored;
             boost::asio::write(
                 s,
                 boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nshort body")),
                 ignored);
             s.shutdown(Socket::shutdown_send, ignored); // the body's end
         }},
        {"/cut",
         [](const LoopbackHttp::Request&, Socket& s) {
             boost::system::error_code ignored;
             boost::asio::write(
                 s, boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfirst")),
                 ignored);
             s.shutdown(Socket::shutdown_send, ignored); // before the body's end
         }},
        {"/redirect/hello", [](const LoopbackHttp::Request&,
                               Socket& s) { LoopbackHttp::answer(s, 302, "", {"Location: /hello"}); }},
        {"/redirect/echo", [](const LoopbackHttp::Request&,
                              Socket& s) { LoopbackHttp::answer(s, 303, "", {"Location: /echo"}); }},
        {"/redirect/denied",
         [](const LoopbackHttp::Request&, Socket& s) {
             LoopbackHttp::answer(s, 302, "", {"Location: http://blocked.halvix.invalid/x"});
         }},
        {"/redirect/file",
         [](const LoopbackHttp::Request&, Socket& s) {
             LoopbackHttp::answer(s, 302, "", {"Location: file:///etc/hostname"});
         }},
        {"/silent",
         [this](const LoopbackHttp::Request&, Socket& s) {
             ++silent_hits;
             char c;
             boost::system::error_code ignored;
             boost::asio::read(s, boost::asio::buffer(&c, 1), ignored); // until either side closes
         }},
        {"/held",
         [this](const LoopbackHttp::Request&, Socket& s) {
             boost::system::error_code ignored;
             boost::asio::write(
                 s, boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfirst")),
                 ignored);
             held_started = true;
             eventually([this] { return held_released.load(); });
             boost::asio::write(s, boost::asio::buffer(std::string("later")), ignored);
         }},
        {"/large",
         [this](const LoopbackHttp::Request&, Socket& s) {
             boost::system::error_code error;
             boost::asio::write(s,
                                boost::asio::buffer("HTTP/1.1 200 OK\r\nContent-Length: " +
                                                    std::to_string(large_size) + "\r\n\r\n"),
                                error);
             const std::string block = large_block();
             for (std::size_t sent = 0; sent < large_size && !error; sent += block.size()) {
                 boost::asio::write(s, boost::asio::buffer(block), error);
                 large_sent += block.size();
             }
         }},
        {"/thinking",
         [](const LoopbackHttp::Request&, Socket& s) {
             std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the peer thinking, not the test
             LoopbackHttp::answer(s, 200, "thought");
         }},
        {"/endless",
         [this](const LoopbackHttp::Request&, Socket& s) {
             boost::system::error_code error;
             boost::asio::write(
                 s, boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")), error);
             const std::string block(64u << 10, '<');
             // Ends only so that a service without a bound still lets the test end.
             for (std::size_t sent = 0; sent < large_size && !error; sent += block.size()) {
                 boost::asio::write(s, boost::asio::buffer(block), error);
                 endless_sent += block.size();
             }
         }},
        {"/announced-long",
         [](const LoopbackHttp::Request&, Socket& s) {
             boost::system::error_code ignored;
             boost::asio::write(
                 s,
                 boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n<")),
                 ignored);
         }},
        {"/trickle-on",
         [](const LoopbackHttp::Request&, Socket& s) {
             boost::system::error_code error;
             boost::asio::write(
                 s, boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")), error);
             // A byte every 400 ms; it stops after 10 s only so that a service without a deadline
             // still lets the test end.
             for (int i = 0; i < 25 && !error; ++i) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the peer being slow
                 boost::asio::write(s, boost::asio::buffer("x", 1), error);
             }
         }},
        {"/trickle",
         [](const LoopbackHttp::Request&, Socket& s) {
             boost::system::error_code ignored;
             boost::asio::write(
                 s, boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n")),
                 ignored);
             for (char c : std::string("abcde")) {
                 std::this_thread::sleep_for(
                     std::chrono::milliseconds(300)); // the peer being slow, not the test
                 boost::asio::write(s, boost::asio::buffer(&c, 1), ignored);
             }
         }},
    }};
};

TEST_F(HttpService, FetchGivesTheHeadThenTheBody) {
    auto head = fetch({{"url", server.url("/hello")}, {"method", "GET"}});
    ASSERT_TRUE(head.ok) << text_of(head);
    EXPECT_EQ(head.payload["status"], 200);
    EXPECT_EQ(head.payload["statusText"], "OK");
    EXPECT_EQ(head.payload["url"], server.url("/hello"));
    EXPECT_NE(head.payload["headers"].dump().find(R"(["X-Test","yes"])"), std::string::npos);
    EXPECT_EQ(read_body(head.payload["rid"]), "hello body");
    // The id is forgotten once the body has ended.
    EXPECT_EQ(text_of(call("fetch_read_body", {{"rid", head.payload["rid"]}})), "unknown request id 1");
}

// One call in place of three for a body within the caller's bound; of a body past it, announced or not,
// as many first bytes as the bound takes come with the head, and the rest streams.
TEST_F(HttpService, ABodyWithinItsBoundComesWithTheHead) {
    struct Case {
        const char* path;
        std::uint64_t bound;
        bool whole;
        int status;
        std::string body;
    };
    for (const auto& c : std::vector<Case>{
             {"/hello", 10, true, 200, "hello body"},
             {"/hello", 9, false, 200, "hello body"},
             {"/unannounced", 10, true, 200, "short body"},
             {"/unannounced", 9, false, 200, "short body"},
             {"/missing", 64, true, 404, "nope"},
         }) {
        SCOPED_TRACE(std::string(c.path) + " within " + std::to_string(c.bound));
        auto head = fetch({{"url", server.url(c.path)}, {"bodyWithHeadBytes", c.bound}});
        ASSERT_TRUE(head.ok) << text_of(head);
        EXPECT_EQ(head.payload["status"], c.status);
        EXPECT_EQ(head.payload["rid"], rid);
        ASSERT_TRUE(head.bytes);
        if (!c.whole) {
            EXPECT_EQ(head.payload["bodyFollows"], true);
            EXPECT_EQ(*head.bytes, c.body.substr(0, c.bound));
            EXPECT_EQ(*head.bytes + read_body(head.payload["rid"]).value_or("(failed)"), c.body);
            continue;
        }
        EXPECT_FALSE(head.payload.contains("bodyFollows"));
        EXPECT_EQ(*head.bytes, c.body);
        // Nothing is left to read or cancel.
        EXPECT_EQ(text_of(call("fetch_read_body", {{"rid", rid}})),
                  "unknown request id " + std::to_string(rid));
    }
}

// The head waits for the body, so what ends the body before its end fails the fetch itself.
TEST_F(HttpService, AFetchWhoseHeadWaitsForTheBodyFailsWithIt) {
    auto cut = fetch({{"url", server.url("/cut")}, {"bodyWithHeadBytes", 64}});
    EXPECT_FALSE(cut.ok);
    EXPECT_FALSE(cut.bytes);
    EXPECT_NE(text_of(cut).find(server.url("/cut")), std::string::npos) << text_of(cut);

    std::thread canceller([&] {
        // The server holds the rest of its body back until released.
        EXPECT_TRUE(eventually([this] { return held_started.load(); }));
        call("fetch_cancel", {{"rid", rid}});
        held_released = true;
    });
    auto held = fetch({{"url", server.url("/held")}, {"bodyWithHeadBytes", 64}});
    canceller.join();
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(text_of(held), "Request cancelled");
}

TEST_F(HttpService, SendsMethodHeadersAndBody) {
    auto head = fetch({{"url", server.url("/echo")},
                       {"method", "POST"},
                       {"headers", json::array({json::array({"Content-Type", "application/json"})})}},
                      R"({"a":1})");
    ASSERT_TRUE(head.ok) << text_of(head);
    EXPECT_EQ(head.payload["status"], 201);
    EXPECT_EQ(read_body(head.payload["rid"]), R"(POST application/json {"a":1})");
}

TEST_F(HttpService, ErrorStatusesAreResponsesNotFailures) {
    auto head = fetch({{"url", server.url("/missing")}});
    ASSERT_TRUE(head.ok);
    EXPECT_EQ(head.payload["status"], 404);
    EXPECT_EQ(read_body(head.payload["rid"]), "nope");
}

TEST_F(HttpService, FollowsRedirectsInsideTheScope) {
    auto head = fetch({{"url", server.url("/redirect/hello")}});
    ASSERT_TRUE(head.ok) << text_of(head);
    EXPECT_EQ(head.payload["status"], 200);
    EXPECT_EQ(head.payload["url"], server.url("/hello"));
    // 303 turns a POST into a GET without its body.
    auto seen = fetch({{"url", server.url("/redirect/echo")}, {"method", "POST"}}, "payload");
    ASSERT_TRUE(seen.ok);
    EXPECT_EQ(read_body(seen.payload["rid"]), "GET  ");
}

TEST_F(HttpService, RefusesUrlsAndRedirectTargetsOutsideTheScopeOrSchemes) {
    struct Case {
        std::string url, error;
    };
    for (const auto& c : std::vector<Case>{
             {"http://blocked.halvix.invalid/x",
              "url not allowed on the configured scope: http://blocked.halvix.invalid/x"},
             {"https://BLOCKED.halvix.invalid:9/",
              "url not allowed on the configured scope: https://BLOCKED.halvix.invalid:9/"},
             {server.url("/redirect/denied"),
              "url not allowed on the configured scope: http://blocked.halvix.invalid/x"},
             {server.url("/redirect/file"), "url scheme is not http or https: file:///etc/hostname"},
             {"file:///etc/hostname", "url scheme is not http or https: file:///etc/hostname"},
             {"dict://127.0.0.1:1/x", "url scheme is not http or https: dict://127.0.0.1:1/x"},
         }) {
        auto answer = fetch({{"url", c.url}});
        EXPECT_FALSE(answer.ok) << c.url;
        EXPECT_EQ(text_of(answer), c.error);
    }
}

TEST_F(HttpService, FailureTextsNameTheirCause) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto port = closed.local_endpoint().port();
    closed.close(); // nothing listens there now
    struct Case {
        json args;
        std::string cause;
    };
    for (const auto& c : std::vector<Case>{
             {{{"url", "http://127.0.0.1:" + std::to_string(port) + "/"}}, "connection refused"},
             {{{"url", server.url("/silent")}, {"stallTimeoutMs", 700}}, "timed out"},
         }) {
        auto answer = fetch(c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(text_of(answer).find(c.cause), std::string::npos) << text_of(answer);
    }
}

TEST_F(HttpService, AStallBoundIsNotATotalTimeLimit) {
    auto head = fetch({{"url", server.url("/trickle")}, {"stallTimeoutMs", 1000}});
    ASSERT_TRUE(head.ok) << text_of(head);
    EXPECT_EQ(read_body(head.payload["rid"]), "abcde");
}

// The page's time limit bounds setting up the connection; the server's thinking before its status
// line is bounded by the stall limit, which is the call's own or the service's.
TEST_F(HttpService, TheConnectLimitDoesNotBoundTheServersThinking) {
    struct Case {
        json limits;
        std::optional<std::string> failure;
    };
    for (const auto& c : std::vector<Case>{
             {{{"timeoutMs", 500}}, std::nullopt},
             {{{"timeoutMs", 500}, {"stallTimeoutMs", 3000}}, std::nullopt},
             {{{"timeoutMs", 5000}, {"stallTimeoutMs", 500}},
              "operation timed out: nothing received for 500 ms"},
         }) {
        json args = c.limits;
        args["url"] = server.url("/thinking");
        auto head = fetch(args);
        if (c.failure) {
            EXPECT_FALSE(head.ok) << c.limits;
            EXPECT_NE(text_of(head).find(*c.failure), std::string::npos) << text_of(head);
            continue;
        }
        ASSERT_TRUE(head.ok) << c.limits << ": " << text_of(head);
        EXPECT_EQ(read_body(head.payload["rid"]), "thought");
    }
}

// A byte now and then never stalls; the caller's deadline ends the request all the same.
TEST_F(HttpService, ADeadlineEndsATricklingAnswer) {
    auto started = std::chrono::steady_clock::now();
    auto head = fetch({{"url", server.url("/trickle-on")}, {"stallTimeoutMs", 1000}, {"deadlineMs", 2000}});
    ASSERT_TRUE(head.ok) << text_of(head);
    auto body = read_body(head.payload["rid"]);
    ASSERT_FALSE(body) << "read " << body->size() << " bytes";
    EXPECT_NE(body.error().find("error reading response for url (" + server.url("/trickle-on") +
                                "): operation timed out: no complete answer within 2000 ms"),
              std::string::npos)
        << body.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

// A body past the caller's bound ends the transfer, whether it comes without a length or announces
// one that is too long.
TEST_F(HttpService, ABodyPastItsBoundEndsTheTransfer) {
    const std::uint64_t bound = 1u << 20;
    auto head = fetch({{"url", server.url("/endless")}, {"maxBytes", bound}});
    ASSERT_TRUE(head.ok) << text_of(head);
    auto body = read_body(head.payload["rid"]);
    ASSERT_FALSE(body) << "read " << body->size() << " bytes";
    EXPECT_EQ(body.error(), "error reading response for url (" + server.url("/endless") +
                                "): the body is longer than 1048576 bytes");
    // The connection is closed: the server's writes end soon after the bound, far from its end.
    std::size_t seen = 0;
    ASSERT_TRUE(eventually([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return std::exchange(seen, endless_sent.load()) == seen;
    }));
    EXPECT_LT(endless_sent.load(), 32 * bound);

    auto announced = fetch({{"url", server.url("/announced-long")}, {"maxBytes", bound}});
    EXPECT_FALSE(announced.ok);
    EXPECT_EQ(text_of(announced), "error reading response for url (" + server.url("/announced-long") +
                                      "): the body is longer than 1048576 bytes");
}

TEST_F(HttpService, TheBodyReachesTheReaderAsItArrives) {
    auto head = fetch({{"url", server.url("/held")}});
    ASSERT_TRUE(head.ok) << text_of(head);
    // The server holds the rest back until the first part has been read.
    auto first = call("fetch_read_body", {{"rid", head.payload["rid"]}});
    held_released = true;
    ASSERT_TRUE(first.ok) << text_of(first);
    EXPECT_EQ(*first.bytes, "first");
    EXPECT_EQ(read_body(head.payload["rid"]), "later");
}

TEST_F(HttpService, AnUnreadBodyHoldsTheTransferBackAndArrivesWhole) {
    auto head = fetch({{"url", server.url("/large")}});
    ASSERT_TRUE(head.ok) << text_of(head);
    // Nobody reads: the server's writes come to a halt long before the end of the body.
    std::size_t seen = 0;
    ASSERT_TRUE(eventually([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return std::exchange(seen, large_sent.load()) == seen;
    }));
    EXPECT_LT(large_sent.load(), large_size / 2);

    auto body = read_body(head.payload["rid"]);
    ASSERT_TRUE(body) << body.error();
    ASSERT_EQ(body->size(), large_size);
    const std::string block = large_block();
    for (std::size_t at = 0; at < large_size; at += block.size())
        ASSERT_EQ(std::string_view(*body).substr(at, block.size()), block) << "at " << at;
}

TEST_F(HttpService, AReaderThatReadsLittleAheadHoldsTheTransferBackSooner) {
    // What waits unread once the transfer halts: by default megabytes, for a reader that asks for less
    // no more than that and one receive of the transfer (256 KiB).
    for (auto [read_ahead, most_waiting] :
         {std::pair<json, std::size_t>{nullptr, large_size}, {64u << 10, (64u + 256u) << 10}}) {
        json args{{"url", server.url("/large")}};
        if (!read_ahead.is_null())
            args["readAheadBytes"] = read_ahead;
        large_sent = 0;
        auto head = fetch(args);
        ASSERT_TRUE(head.ok) << text_of(head);
        std::size_t seen = 0;
        ASSERT_TRUE(eventually([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return std::exchange(seen, large_sent.load()) == seen;
        }));
        auto first = call("fetch_read_body", {{"rid", head.payload["rid"]}});
        ASSERT_TRUE(first.ok) << text_of(first);
        if (read_ahead.is_null())
            EXPECT_GE(first.bytes->size(), 4u << 20);
        EXPECT_LE(first.bytes->size(), most_waiting);
        call("fetch_cancel_body", {{"rid", head.payload["rid"]}});
    }
}

TEST_F(HttpService, ABodyNobodyReadsEndsAfterTheStallLimit) {
    auto head = fetch({{"url", server.url("/large")}, {"stallTimeoutMs", 500}});
    ASSERT_TRUE(head.ok) << text_of(head);
    ASSERT_TRUE(eventually([&] { return large_sent > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the reader being away, not the test
    auto body = read_body(head.payload["rid"]);
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().find("the body was not read for 500 ms"), std::string::npos) << body.error();
}

TEST_F(HttpService, CancelEndsAWaitingRequest) {
    std::thread canceller([&] {
        // The request id is known before the head arrives, so the page can cancel at any time.
        while (silent_hits == 0)
            std::this_thread::yield();
        call("fetch_cancel", {{"rid", 1}});
    });
    auto answer = fetch({{"url", server.url("/silent")}});
    canceller.join();
    EXPECT_EQ(text_of(answer), "Request cancelled");
}

// A read that reaches the service after the page cancelled, while the transfer still waits on a server
// that paused mid-body, is refused with the cancel; so is one after the bytes that arrived before it.
TEST_F(HttpService, AReadAfterACancelIsRefusedWithTheCancel) {
    for (bool read_first : {true, false}) {
        SCOPED_TRACE(read_first ? "after a read" : "with bytes unread");
        held_started = false;
        auto head = fetch({{"url", server.url("/held")}});
        ASSERT_TRUE(head.ok) << text_of(head);
        ASSERT_TRUE(eventually([this] { return held_started.load(); }));
        if (read_first) {
            auto first = call("fetch_read_body", {{"rid", rid}});
            ASSERT_TRUE(first.ok) << text_of(first);
            EXPECT_EQ(*first.bytes, "first");
        }
        call("fetch_cancel", {{"rid", rid}});
        auto after = call("fetch_read_body", {{"rid", rid}});
        EXPECT_FALSE(after.ok);
        EXPECT_EQ(text_of(after), "Request cancelled");
    }
    held_released = true;
}

// Every blocking thread held by work that waits on a stalled peer, as loads of tracks from a
// share that answers nothing hold them: the page's requests still go out and answer.
TEST_F(HttpService, AFetchAnswersWhileEveryBlockingThreadWaits) {
    std::promise<void> release;
    auto released = release.get_future().share();
    for (int i = 0; i < 64; ++i) // more than the blocking pool has threads
        app->runtime().spawn_blocking([released] { released.wait(); });
    std::atomic<bool> fetched{false}, held{true};
    std::thread releaser([&] {
        eventually([&] { return fetched.load(); });
        held = false;
        release.set_value();
    });
    auto head = fetch({{"url", server.url("/hello")}, {"method", "GET"}});
    bool answered_while_held = held;
    fetched = true;
    releaser.join();
    EXPECT_TRUE(answered_while_held);
    ASSERT_TRUE(head.ok) << text_of(head);
    EXPECT_EQ(read_body(head.payload["rid"]), "hello body");
}

TEST_F(HttpService, ArgumentsAreChecked) {
    EXPECT_EQ(text_of(call("fetch", {{"url", server.url("/hello")}})).find("invalid args `rid`"), 0u);
    // 2^64 parses as a float that the type's maximum rounds to: one past the range, not 0.
    const double past_max = 18446744073709551616.0;
    EXPECT_EQ(
        text_of(call("fetch", {{"url", server.url("/hello")}, {"rid", past_max}})).find("invalid args `rid`"),
        0u);
    EXPECT_EQ(text_of(fetch({{"url", server.url("/hello")}, {"maxBytes", past_max}}))
                  .find("invalid args `maxBytes`"),
              0u);
    auto bad = fetch(
        {{"url", server.url("/hello")}, {"headers", json::array({json::array({"X-A: b\r\nX-B", "c"})})}});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(text_of(bad).find("invalid header"), std::string::npos);
}

// The range reads of a tag reader, one after another as it makes them, and a head, a whole read and a
// redirect between them: each answered in full over one connection before the head and one after it,
// whose connection is not kept.
TEST_F(HttpService, RequestsToOneServerGoOutOnOneKeptConnection) {
    const std::string file = "0123456789abcdefghijklmnopqrstuvwxyz";
    KeepAliveHttp keeper(file);
    struct Step {
        const char* method;
        const char* path;
        std::optional<std::pair<int, int>> range;
        int status;
        std::string body;
    };
    std::vector<Step> steps;
    for (int at = 0; at + 4 <= static_cast<int>(file.size()); at += 4)
        steps.push_back({"GET", KeepAliveHttp::file_path, std::pair{at, at + 3}, 206,
                         file.substr(static_cast<std::size_t>(at), 4)});
    steps.insert(steps.begin() + 2, Step{"HEAD", KeepAliveHttp::file_path, std::nullopt, 200, ""});
    steps.insert(steps.begin() + 3, Step{"GET", KeepAliveHttp::file_path, std::nullopt, 200, file});
    steps.insert(steps.begin() + 4, Step{"GET", KeepAliveHttp::redirect_path, std::pair{1, 2}, 206, "12"});
    for (const auto& step : steps) {
        json headers = json::array();
        if (step.range)
            headers.push_back(json::array({"Range", "bytes=" + std::to_string(step.range->first) + "-" +
                                                        std::to_string(step.range->second)}));
        auto head = fetch({{"url", keeper.url(step.path)}, {"method", step.method}, {"headers", headers}});
        ASSERT_TRUE(head.ok) << step.method << " " << step.path << ": " << text_of(head);
        EXPECT_EQ(head.payload["status"], step.status) << step.method << " " << step.path;
        EXPECT_EQ(read_body(head.payload["rid"]), step.body) << step.method << " " << step.path;
    }
    EXPECT_EQ(keeper.accepted(), 2);
}

// A server that closes its side after a few answers, announcing nothing: the next request goes out on a
// new connection without a failure, and the connections are kept for as long as the server keeps them.
TEST_F(HttpService, AConnectionTheServerClosedIsReplacedUnseen) {
    const std::string file = "kept until the server lets go";
    constexpr int requests = 10;
    for (int answers : {1, 3}) {
        KeepAliveHttp keeper(file, answers);
        for (int i = 0; i < requests; ++i) {
            auto head = fetch({{"url", keeper.url(KeepAliveHttp::file_path)}});
            ASSERT_TRUE(head.ok) << answers << " answers, request " << i << ": " << text_of(head);
            EXPECT_EQ(read_body(head.payload["rid"]), file) << answers << " answers, request " << i;
        }
        EXPECT_EQ(keeper.accepted(), (requests + answers - 1) / answers) << answers << " answers";
    }
}

} // namespace
} // namespace halvix::framework::plugins

namespace halvix::framework::plugins {
namespace {

// Exchanges that run at once each hold a connection of their own, and keep it for the next: no more
// connections than exchanges at a time, however many each makes.
TEST(HttpTransfer, ExchangesAtOnceKeepAConnectionEach) {
    std::string file(4096, '\0');
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i % 251);
    KeepAliveHttp keeper(file);
    constexpr int readers = 4;
    constexpr int reads = 25;
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int reader = 0; reader < readers; ++reader)
        threads.emplace_back([&, reader] {
            for (int i = 0; i < reads; ++i) {
                std::size_t at = static_cast<std::size_t>(reader * reads + i) * 16 % (file.size() - 16);
                HttpRequest request;
                request.url = keeper.url(KeepAliveHttp::file_path);
                request.headers = {{"Range", "bytes=" + std::to_string(at) + "-" + std::to_string(at + 15)}};
                std::string body;
                TransferHooks hooks;
                hooks.on_data = [&](std::string_view chunk) {
                    body.append(chunk);
                    return true;
                };
                if (perform_transfer(request, hooks) && body == file.substr(at, 16))
                    ++right;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(right, readers * reads);
    EXPECT_LE(keeper.accepted(), readers);
}

// The body of one exchange, or its failure text in brackets.
std::string transfer(const std::string& method, const std::string& url, Headers headers = {}) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(headers);
    std::string body;
    TransferHooks hooks;
    hooks.on_data = [&](std::string_view chunk) {
        body.append(chunk);
        return true;
    };
    if (auto done = perform_transfer(request, hooks); !done)
        return "[" + done.error() + "]";
    return body;
}

// A device that sends more than it was asked, on a connection past its first exchanges: what it sends
// past its answer is no answer to the next request, which gets its own. Bytes in a second write reach
// the client only after its next request went out, where no look at the idle connection can see them.
TEST(HttpTransfer, WhatAServerSentPastItsAnswerIsNotTakenForTheNextOne) {
    const std::string file = "0123456789";
    constexpr int warming = 3;
    using Leftover = KeepAliveHttp::Leftover;
    struct Case {
        const char* name;
        const char* method;
        std::string leftover;
        Leftover when;
    };
    for (const auto& c : std::vector<Case>{
             {"the body of a HEAD's answer", "HEAD", file, Leftover::in_a_second_write},
             {"bytes past the announced length", "GET", "abcdef", Leftover::in_a_second_write},
             {"bytes past the announced length, there before the next request", "GET", "abcdef",
              Leftover::when_asked},
             {"an answer nobody asked for, there before the next request", "GET",
              "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale", Leftover::when_asked},
         }) {
        SCOPED_TRACE(c.name);
        KeepAliveHttp keeper(file);
        keeper.leave_after_answer(warming, c.leftover, c.when);
        auto url = keeper.url(KeepAliveHttp::file_path);
        for (int i = 0; i < warming; ++i)
            ASSERT_EQ(transfer("GET", url, {{"Range", "bytes=0-1"}}), "01");
        ASSERT_EQ(transfer(c.method, url), c.method == std::string("HEAD") ? "" : file);
        if (c.when == Leftover::when_asked)
            keeper.send_leftover();
        ASSERT_TRUE(eventually([&] { return keeper.leftover_sent(); }));
        EXPECT_EQ(transfer("GET", url, {{"Range", "bytes=2-5"}}), "2345");
        EXPECT_EQ(keeper.accepted(), 2);
    }
}

// Connections kept for a next exchange that never comes are closed once their idle time is out,
// with no other exchange to notice it.
TEST(HttpTransfer, AConnectionLeftIdleIsClosedOnceItsIdleTimeIsOut) {
    struct ShorterIdleTime {
        ShorterIdleTime() { set_idle_connection_time(std::chrono::milliseconds(200)); }
        ~ShorterIdleTime() { set_idle_connection_time(default_idle_connection_time); }
    } shorter;
    KeepAliveHttp keeper("kept for a while");
    ASSERT_EQ(transfer("GET", keeper.url(KeepAliveHttp::file_path)), "kept for a while");
    EXPECT_TRUE(eventually([&] { return keeper.ended() == 1; })) << "the idle connection is still open";
}

// A hook that throws inside libcurl's callbacks ends that exchange with its text; nothing unwinds
// through the library's C frames.
TEST(HttpTransfer, AThrowingHookFailsTheExchange) {
    LoopbackHttp server{{{"/hello", [](const LoopbackHttp::Request&, Socket& s) {
                              LoopbackHttp::answer(s, 200, "hello body");
                          }}}};
    struct Case {
        const char* hook;
        TransferHooks hooks;
    };
    for (auto& c : std::vector<Case>{
             {"head",
              {nullptr, [](const HttpHead&) { throw std::runtime_error("no room for the head"); }, nullptr}},
             {"data", {nullptr, nullptr, [](std::string_view) -> bool { throw std::bad_alloc(); }}},
         }) {
        HttpRequest request;
        request.url = server.url("/hello");
        auto result = perform_transfer(request, c.hooks);
        ASSERT_FALSE(result) << c.hook;
        EXPECT_NE(result.error().find("error reading response for url"), std::string::npos) << result.error();
    }
}

} // namespace
} // namespace halvix::framework::plugins
