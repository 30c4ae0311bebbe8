// The page's HTTP service against a loopback server: head and body, methods and bodies, the URL
// scope on the first URL and on every redirect, other schemes, failure texts, cancellation.
#include "framework/plugins/http.hpp"

#include <gtest/gtest.h>

#include "framework/plugins/http_transfer.hpp"
#include "loopback_http.hpp"
#include "service_call.hpp"

namespace halvix::framework::plugins {
namespace {

using halvix::testing::call_service;
using halvix::testing::LoopbackHttp;
using halvix::testing::text_of;
using Socket = boost::asio::ip::tcp::socket;

const auto& home = halvix::testing::test_home();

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

    std::unique_ptr<App> app = http_app();
    std::uint64_t rid = 0;
    std::atomic<int> silent_hits{0};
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
    auto body = call("fetch_read_body", {{"rid", head.payload["rid"]}});
    ASSERT_TRUE(body.bytes.has_value());
    EXPECT_EQ(*body.bytes, "hello body");
    // The body is handed over once; the id is forgotten afterwards.
    EXPECT_EQ(text_of(call("fetch_read_body", {{"rid", head.payload["rid"]}})), "unknown request id 1");
}

TEST_F(HttpService, SendsMethodHeadersAndBody) {
    auto head = fetch({{"url", server.url("/echo")},
                       {"method", "POST"},
                       {"headers", json::array({json::array({"Content-Type", "application/json"})})}},
                      R"({"a":1})");
    ASSERT_TRUE(head.ok) << text_of(head);
    EXPECT_EQ(head.payload["status"], 201);
    EXPECT_EQ(*call("fetch_read_body", {{"rid", head.payload["rid"]}}).bytes,
              R"(POST application/json {"a":1})");
}

TEST_F(HttpService, ErrorStatusesAreResponsesNotFailures) {
    auto head = fetch({{"url", server.url("/missing")}});
    ASSERT_TRUE(head.ok);
    EXPECT_EQ(head.payload["status"], 404);
    EXPECT_EQ(*call("fetch_read_body", {{"rid", head.payload["rid"]}}).bytes, "nope");
}

TEST_F(HttpService, FollowsRedirectsInsideTheScope) {
    auto head = fetch({{"url", server.url("/redirect/hello")}});
    ASSERT_TRUE(head.ok) << text_of(head);
    EXPECT_EQ(head.payload["status"], 200);
    EXPECT_EQ(head.payload["url"], server.url("/hello"));
    // 303 turns a POST into a GET without its body.
    auto seen = fetch({{"url", server.url("/redirect/echo")}, {"method", "POST"}}, "payload");
    ASSERT_TRUE(seen.ok);
    EXPECT_EQ(*call("fetch_read_body", {{"rid", seen.payload["rid"]}}).bytes, "GET  ");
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
             {{{"url", server.url("/silent")}, {"timeoutMs", 700}}, "timed out"},
         }) {
        auto answer = fetch(c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(text_of(answer).find(c.cause), std::string::npos) << text_of(answer);
    }
}

TEST_F(HttpService, AStallBoundIsNotATotalTimeLimit) {
    auto head = fetch({{"url", server.url("/trickle")}, {"timeoutMs", 1000}});
    ASSERT_TRUE(head.ok) << text_of(head);
    auto body = call("fetch_read_body", {{"rid", head.payload["rid"]}});
    ASSERT_TRUE(body.ok) << text_of(body);
    EXPECT_EQ(*body.bytes, "abcde");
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

TEST_F(HttpService, ArgumentsAreChecked) {
    EXPECT_EQ(text_of(call("fetch", {{"url", server.url("/hello")}})).find("invalid args `rid`"), 0u);
    auto bad = fetch(
        {{"url", server.url("/hello")}, {"headers", json::array({json::array({"X-A: b\r\nX-B", "c"})})}});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(text_of(bad).find("invalid header"), std::string::npos);
}

} // namespace
} // namespace halvix::framework::plugins

namespace halvix::framework::plugins {
namespace {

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
