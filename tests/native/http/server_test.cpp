// The HTTP server layer over real sockets: route matching and parameters, HEAD and 405, body
// limits and the JSON refusals, streamed bodies (whole, cut short, failing before their head),
// answers that cannot go out as made, keep-alive, the bounds on what clients may hold, and stop;
// and the same answers over HTTP/2 with prior knowledge.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "curl_client.hpp"
#include "raw_client.hpp"
#include "server_fixture.hpp"

namespace halvix::http {
namespace {

using namespace std::chrono_literals;
using namespace testing_server;
using testing::request;

TEST_F(ServerTest, MatchesRoutesAndDecodesTheirParameters) {
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    for (const auto& c : std::vector<Case>{
             {"/health", 200, "ok"},
             {"/health?x=1", 200, "ok"},
             {"/smb/lib-1", 200, R"({"method":"GET","params":{"library_id":"lib-1"}})"},
             {"/smb/My%20Lib", 200, R"({"method":"GET","params":{"library_id":"My Lib"}})"},
             {"/smb/l/A%20B/%231/C%C3%A9.flac", 200,
              R"({"method":"GET","params":{"library_id":"l","path":"A B/#1/Cé.flac"}})"},
             {"/smb/l/a%2Fb", 200, R"({"method":"GET","params":{"library_id":"l","path":"a/b"}})"},
             {"/smb/l/a+b", 200, R"({"method":"GET","params":{"library_id":"l","path":"a+b"}})"},
             {"/smb/l/", 404, ""},
             {"/smb/", 404, ""},
             {"/smb", 404, ""},
             {"/health/", 404, ""},
             {"/nothing", 404, ""},
             {"/smb/l/%zz", 400, "Invalid URL: malformed percent escape at byte 0"},
             {"/smb/%C3%28", 400, "Invalid URL: the path is not valid UTF-8"},
         }) {
        auto answer = request(port, "GET", c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(answer.body, c.body) << c.target;
    }
    EXPECT_EQ(request(port, "GET", "/smb/l/%zz").headers["content-type"], "text/plain; charset=utf-8");
}

TEST_F(ServerTest, AnswersHeadLikeGetWithoutBodyAndOtherMethodsWith405) {
    auto get = request(port, "GET", "/health");
    auto head = request(port, "HEAD", "/health");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["content-length"], "2");
    EXPECT_EQ(head.headers["content-type"], get.headers["content-type"]);
    EXPECT_EQ(head.body, "");

    auto streamed_head = request(port, "HEAD", "/stream/whole");
    EXPECT_EQ(streamed_head.headers["content-length"], "8");
    EXPECT_EQ(streamed_head.body, "");

    for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
             {"POST", "/health"}, {"DELETE", "/smb/l"}, {"PUT", "/smb/l/a.mp3"}, {"GET", "/album"}}) {
        auto answer = request(port, method, target, "Content-Length: 0\r\n");
        EXPECT_EQ(answer.status, 405) << method << " " << target;
    }
    EXPECT_EQ(request(port, "POST", "/health", "Content-Length: 0\r\n").headers["allow"], "GET,HEAD");
}

TEST_F(ServerTest, RefusesJsonBodiesWithTheirTexts) {
    auto put_raw = [&](const std::string& type, const std::string& body) {
        std::string bytes = "PUT /album HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
        if (!type.empty())
            bytes += "Content-Type: " + type + "\r\n";
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return testing::parse_answer(testing::exchange_raw(port, bytes));
    };
    struct Case {
        std::string type, body;
        int status;
        std::string text; // prefix of the answer
    };
    for (const auto& c : std::vector<Case>{
             {"application/json", R"({"albumId":42})", 200, R"({"albumId":42})"},
             {"application/json; charset=utf-8", "[1,2]", 200, "[1,2]"},
             {"application/vnd.halvix+json", "null", 200, "null"},
             {"text/plain", "{}", 415, "Expected request with `Content-Type: application/json`"},
             {"", "{}", 415, "Expected request with `Content-Type: application/json`"},
             {"application/json", "{nope", 400, "Failed to parse the request body as JSON: "},
             {"application/json", std::string(65, ' '), 413,
              "Failed to buffer the request body: length limit exceeded"},
             // Larger than the socket buffers: the client is still sending when the answer goes out.
             {"application/json", std::string(4 << 20, ' '), 413,
              "Failed to buffer the request body: length limit exceeded"},
         }) {
        auto answer = put_raw(c.type, c.body);
        EXPECT_EQ(answer.status, c.status) << c.type << " " << c.body.substr(0, 80);
        EXPECT_TRUE(answer.body.starts_with(c.text)) << answer.body;
    }
    // A chunked body over the limit is found while it is read.
    auto chunked = testing::parse_answer(
        testing::exchange_raw(port, "PUT /album HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                    "application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                                    "50\r\n" +
                                        std::string(80, ' ') + "\r\n0\r\n\r\n"));
    EXPECT_EQ(chunked.status, 413);
    EXPECT_EQ(chunked.body, "Failed to buffer the request body: length limit exceeded");
}

TEST_F(ServerTest, StreamsBodiesWithLengthOrChunkedAndCutsThemOnAnError) {
    auto whole = request(port, "GET", "/stream/whole");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.headers["content-length"], "8");
    EXPECT_EQ(whole.headers["content-type"], "audio/flac");
    EXPECT_EQ(whole.body, "abcdefgh");

    auto chunked = request(port, "GET", "/stream/chunked");
    EXPECT_EQ(chunked.headers["transfer-encoding"], "chunked");
    EXPECT_EQ(chunked.body, "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");

    // The error comes after the header and three bytes: the client sees the connection end early.
    auto broken = request(port, "GET", "/stream/broken");
    EXPECT_EQ(broken.status, 200);
    EXPECT_EQ(broken.headers["content-length"], "10");
    EXPECT_EQ(broken.body, "abc");
}

TEST_F(ServerTest, ServesSeveralRequestsOnOneConnectionAndRunsBlockingWorkOffTheServer) {
    auto raw = testing::exchange_raw(port, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n"
                                           "GET /stream/whole HTTP/1.1\r\nHost: x\r\n\r\n"
                                           "GET /blocking HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    auto first = raw.find("\r\n\r\nok");
    ASSERT_NE(first, std::string::npos) << raw;
    auto second = raw.find("abcdefgh", first);
    ASSERT_NE(second, std::string::npos) << raw;
    EXPECT_NE(raw.find("from the pool", second), std::string::npos) << raw;
}

// A stream may read into its chunks again once they are out: each comes back after its write.
TEST_F(ServerTest, GivesEachWrittenChunkBackToItsStream) {
    auto raw = testing::exchange_raw(port, "GET /stream/whole HTTP/1.1\r\nHost: x\r\n\r\n"
                                           "GET /stream/given-back HTTP/1.1\r\nHost: x\r\n"
                                           "Connection: close\r\n\r\n");
    EXPECT_TRUE(raw.ends_with("\r\n\r\nabc,defg,h")) << raw;
}

// Once the announced bytes are out the stream is not asked again: what it would still yield (here
// an error that would cut the connection) does not hold up the next request.
TEST_F(ServerTest, AsksAStreamNoMoreOnceItsAnnouncedLengthIsOut) {
    auto raw = testing::exchange_raw(port, "GET /stream/exact HTTP/1.1\r\nHost: x\r\n\r\n"
                                           "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    auto first = raw.find("\r\n\r\nabcde");
    ASSERT_NE(first, std::string::npos) << raw;
    EXPECT_TRUE(raw.ends_with("\r\n\r\nok")) << raw;
}

// A stream that yields more than its answer announced: the excess never goes out, so a client that
// reuses the connection reads the next answer where it begins.
TEST_F(ServerTest, SendsNoBytePastTheAnnouncedLength) {
    auto raw = testing::exchange_raw(port, "GET /stream/longer HTTP/1.1\r\nHost: x\r\n\r\n"
                                           "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    auto first = raw.find("\r\n\r\n");
    ASSERT_NE(first, std::string::npos) << raw;
    EXPECT_TRUE(raw.substr(first + 4).starts_with("abcdeHTTP/1.1 200 OK\r\n")) << raw;
    EXPECT_TRUE(raw.ends_with("\r\n\r\nok")) << raw;
    for (auto protocol : {testing::Protocol::http1, testing::Protocol::http2}) {
        auto answer = testing::curl_request(protocol, url("/stream/longer"));
        EXPECT_EQ(answer.headers["content-length"], "5") << name_of(protocol);
        EXPECT_EQ(answer.body, "abcde") << name_of(protocol);
    }
}

TEST_F(ServerTest, RefusesOversizeAndMalformedRequestHeads) {
    auto big = testing::parse_answer(testing::exchange_raw(
        port, "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n"));
    EXPECT_EQ(big.status, 431);
    auto bad = testing::parse_answer(testing::exchange_raw(port, "GET /health HTTP/9\r\n\r\n"));
    EXPECT_EQ(bad.status, 400);
}

TEST_F(ServerTest, StopFreesThePortAndClosesIdleConnections) {
    testing::RawConnection idle(port);
    EXPECT_EQ(request(port, "GET", "/health").status, 200);

    server->stop();
    EXPECT_TRUE(idle.read_to_end().ends_cleanly) << "the idle connection is closed";

    auto again = Server::bind(io, "127.0.0.1", std::to_string(port));
    ASSERT_TRUE(again) << again.error();
    auto taken = Server::bind(io, "127.0.0.1", std::to_string(port));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "Address already in use (os error 98)");
}

// Requests that a client sent ahead are answered one after another without a wait, but not so many
// in a row that a stop coming meanwhile waits for all of them.
TEST_F(ServerTest, AStopReachesAClientWhoseRequestsKeepComing) {
    constexpr int sent_ahead = 200;
    std::string requests = "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int i = 0; i < sent_ahead; ++i)
        requests += "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
    std::thread stopper([this] {
        held.get_future().wait();
        server->stop();
        open_gate();
    });
    auto raw = testing::exchange_raw(port, requests);
    stopper.join();
    int answers = 0;
    for (auto at = raw.find("HTTP/1.1 200"); at != std::string::npos; at = raw.find("HTTP/1.1 200", at + 1))
        ++answers;
    EXPECT_NE(raw.find("\r\n\r\nheld"), std::string::npos) << raw;
    EXPECT_LT(answers, 1 + sent_ahead) << "the connection winds down before all are answered";
}

// A restart of a server must not cut a download that is under way: the port is free at once, the
// answer runs to its end, and the connection closes after it.
TEST_F(ServerTest, StopLetsAnAnswerInProgressRunToItsEnd) {
    testing::RawConnection download(port);
    download.send("GET /stream/gated HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(download.read_until("abc"));

    server->stop();
    auto again = Server::bind(io, "127.0.0.1", std::to_string(port));
    EXPECT_TRUE(again) << "the port is free while the answer still runs";
    open_gate();

    auto rest = download.read_to_end();
    EXPECT_TRUE(rest.ends_cleanly);
    auto answer = testing::parse_answer(download.received());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "abcdef");
}

TEST_F(ServerTest, StopCutsAnAnswerThatOutlastsItsGrace) {
    auto short_grace = start_server({.stop_grace = 300ms});
    testing::RawConnection download(short_grace->port());
    download.send("GET /stream/gated HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(download.read_until("abc"));

    short_grace->stop();
    auto rest = download.read_to_end();
    EXPECT_FALSE(rest.timed_out) << "the stalled answer is cut once the grace is out";
    EXPECT_EQ(testing::parse_answer(download.received()).body, "abc");
}

// A refused body may still be sent for a while, so that the client reads its answer; a client that
// trickles it forever keeps its connection only for that while. The server's half-close shows at
// once as the answer's end; its full close only when the client's sending fails.
TEST_F(ServerTest, DrainsARefusedBodyForABoundedTimeOnly) {
    auto short_drain = start_server({.drain_time = 1s});
    testing::RawConnection upload(short_drain->port());
    upload.send("PUT /album HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                "Content-Length: 100000\r\n\r\n");
    upload.read_to_end();
    EXPECT_EQ(testing::parse_answer(upload.received()).status, 413);
    bool closed = false;
    for (int second = 0; second < 20 && !closed; ++second) {
        closed = !upload.send_quietly(" ");
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(closed) << "the trickling client still holds its connection";
}

// Clients that connect and send nothing hold the server's connections: past the cap a new one is
// told so, the ones already open are still served, and a closed one makes room again.
TEST_F(ServerTest, AnswersConnectionsPastItsCapWith503) {
    auto capped = start_server({.connections = 3});
    auto capped_port = capped->port();
    std::vector<std::unique_ptr<testing::RawConnection>> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(std::make_unique<testing::RawConnection>(capped_port));

    auto refused = request(capped_port, "GET", "/health");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "Too many open connections");

    idle[0]->send("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    idle[0]->read_to_end();
    EXPECT_EQ(testing::parse_answer(idle[0]->received()).body, "ok");

    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        status = request(capped_port, "GET", "/health").status;
        if (status != 200)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(status, 200) << "a closed connection makes room for a new one";
}

// The header fields that belong to an HTTP/1.1 connection rather than to its answers.
std::map<std::string, std::string> answer_fields(std::map<std::string, std::string> headers) {
    for (const char* name : {"connection", "keep-alive", "transfer-encoding"})
        headers.erase(name);
    return headers;
}

// A client that opens with the HTTP/2 preface is served the very answers an HTTP/1.1 client gets.
TEST_F(ServerTest, AnswersOverHttp2AsOverHttp1) {
    using testing::Protocol;
    // Bodies go through files: a large one does not fit on a command line.
    std::vector<std::unique_ptr<testing::TempFile>> bodies;
    auto put = [&](std::string body, std::string type = "application/json") {
        bodies.push_back(std::make_unique<testing::TempFile>(body));
        return std::vector<std::string>{
            "-X", "PUT", "-H", "Content-Type: " + type, "--data-binary", "@" + bodies.back()->path()};
    };
    struct Case {
        std::string target;
        std::vector<std::string> arguments;
    };
    for (const auto& c : std::vector<Case>{
             {"/health", {}},
             {"/health?x=1", {}},
             {"/smb/l/A%20B/%231/C%C3%A9.flac", {}},
             {"/smb/l/%zz", {}},
             {"/nothing", {}},
             {"/health", {"-X", "POST"}},
             {"/health", {"-I"}},
             {"/stream/whole", {}},
             {"/stream/whole", {"-I"}},
             {"/stream/chunked", {}},
             {"/stream/exact", {}},
             {"/album", put(R"({"albumId":42})")},
             {"/album", put("{}", "text/plain")},
             {"/album", put("{nope")},
             {"/album", put(std::string(65, ' '))},
             {"/album", put(std::string(4 << 20, ' '))},
             {"/health", {"-H", "X-Big: " + std::string(20000, 'a')}},
         }) {
        auto label = c.target + (c.arguments.empty() ? "" : " " + c.arguments[0]);
        auto one = testing::curl_request(Protocol::http1, url(c.target), c.arguments);
        auto two = testing::curl_request(Protocol::http2, url(c.target), c.arguments);
        EXPECT_TRUE(two.raw.starts_with("HTTP/2 ")) << label << ": " << two.raw.substr(0, 80);
        EXPECT_NE(one.status, 0) << label;
        EXPECT_EQ(two.status, one.status) << label;
        EXPECT_EQ(answer_fields(two.headers), answer_fields(one.headers)) << label;
        EXPECT_TRUE(two.body == one.body) << label << ": " << two.body.substr(0, 80);
    }
    // An error in the middle of a stream resets it after the bytes already out (curl 7.88 shows
    // nothing of a reset stream, nghttp does).
    auto cut = testing::output_of("timeout 20 nghttp -v " + url("/stream/broken"));
    EXPECT_NE(cut.find("content-length: 10"), std::string::npos) << cut;
    EXPECT_NE(cut.find("abc[ "), std::string::npos) << cut;
    EXPECT_NE(cut.find("recv RST_STREAM frame"), std::string::npos) << cut;
}

// The streams of one HTTP/2 connection are served side by side: the gated answer finishes only
// because a later stream on the same connection opens its gate.
TEST_F(ServerTest, ServesSeveralHttp2StreamsOfOneConnectionAtOnce) {
    auto streams =
        testing::fetch_on_one_connection({url("/stream/gated"), url("/gate/open"), url("/stream/whole")});
    std::multiset<std::tuple<int, std::size_t, std::string>> seen;
    for (const auto& stream : streams)
        seen.emplace(stream.status, stream.size, stream.path);
    EXPECT_EQ(seen, (std::multiset<std::tuple<int, std::size_t, std::string>>{
                        {200, 6, "/stream/gated"}, {200, 6, "/gate/open"}, {200, 8, "/stream/whole"}}));
}

TEST_F(ServerTest, StopLetsAnHttp2AnswerInProgressRunToItsEnd) {
    auto download = std::async(std::launch::async, [&] {
        return testing::curl_request(testing::Protocol::http2, url("/stream/gated"));
    });
    while (gated_begun == 0)
        std::this_thread::sleep_for(10ms);
    server->stop();
    auto again = Server::bind(io, "127.0.0.1", std::to_string(port));
    EXPECT_TRUE(again) << "the port is free at once: " << again.error();
    open_gate();
    auto answer = download.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "abcdef");
}

// An HTTP/2 connection counts once against the cap, and is told of a full server in its own
// protocol.
TEST_F(ServerTest, CountsAnHttp2ConnectionOnceAgainstTheCap) {
    auto capped = start_server({.connections = 1});
    auto capped_url = "http://127.0.0.1:" + std::to_string(capped->port());
    auto streams = testing::fetch_on_one_connection({capped_url + "/health", capped_url + "/stream/whole"});
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].status, 200);
    EXPECT_EQ(streams[1].status, 200);

    auto full = start_server({.connections = 1});
    testing::RawConnection idle(full->port());
    auto refused = testing::curl_request(testing::Protocol::http2,
                                         "http://127.0.0.1:" + std::to_string(full->port()) + "/health");
    EXPECT_TRUE(refused.raw.starts_with("HTTP/2 ")) << refused.raw;
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "Too many open connections");
}

// A stream that fails before its first byte fails before the head too: the client is told so with a
// 500 and the error's text, on either protocol, rather than with a status that promised a body.
TEST_F(ServerTest, AnswersAStreamThatFailsAtOnceWith500AndItsText) {
    for (auto protocol : {testing::Protocol::http1, testing::Protocol::http2}) {
        auto answer = testing::curl_request(protocol, url("/stream/failing"));
        EXPECT_EQ(answer.status, 500) << name_of(protocol);
        EXPECT_EQ(answer.headers["content-type"], "text/plain; charset=utf-8") << name_of(protocol);
        EXPECT_EQ(answer.body, "read failed") << name_of(protocol);
    }
}

// Answers that cannot go out as their handler made them: a status that carries no body goes out
// without one, a head too large for clients becomes a 500, and a stream that throws is taken as one
// that failed. The server serves on.
TEST_F(ServerTest, SendsWhatCanBeSentOfAnswersMadeWrong) {
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    for (auto protocol : {testing::Protocol::http1, testing::Protocol::http2})
        for (const auto& c : std::vector<Case>{
                 {"/bodiless", 204, ""},
                 {"/big-field", 500, "Internal server error"},
                 {"/stream/throwing", 500, "Internal server error"},
             }) {
            auto answer = testing::curl_request(protocol, url(c.target));
            EXPECT_EQ(answer.status, c.status) << name_of(protocol) << " " << c.target;
            EXPECT_EQ(answer.body, c.body) << name_of(protocol) << " " << c.target;
        }

    auto raw = testing::exchange_raw(port, "GET /bodiless HTTP/1.1\r\nHost: x\r\n\r\n"
                                           "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 204 No Content\r\n")) << raw;
    EXPECT_TRUE(raw.ends_with("\r\n\r\nok")) << "the connection carries on: " << raw;

    // Thrown after the head: the answer is cut short, as by an error item.
    auto cut = request(port, "GET", "/stream/throwing-later");
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.body, "abc");
    auto reset = testing::output_of("timeout 20 nghttp -v " + url("/stream/throwing-later"));
    EXPECT_NE(reset.find("recv RST_STREAM frame"), std::string::npos) << reset;
    EXPECT_EQ(request(port, "GET", "/health").body, "ok");
}

// An answer that breaks while it is written ends its connection or stream, and the connection's
// place under the cap is given back: a server of one connection serves the next client.
TEST_F(ServerTest, GivesBackTheConnectionOfAnAnswerThatBroke) {
    auto capped = start_server({.connections = 1});
    auto capped_port = capped->port();
    auto served = [&] { return request(capped_port, "GET", "/health").status == 200; };
    for (auto protocol : {testing::Protocol::http1, testing::Protocol::http2})
        for (const auto* target : {"/bodiless", "/big-field", "/stream/throwing", "/stream/throwing-later"}) {
            testing::curl_request(protocol, "http://127.0.0.1:" + std::to_string(capped_port) + target);
            EXPECT_TRUE(eventually(served)) << name_of(protocol) << " " << target;
        }
}

// A body that stops coming ends its connection, at the idle time or at the client's close, and its
// handler never runs: nobody is left to answer.
TEST_F(ServerTest, RunsNoHandlerForABodyThatStoppedComing) {
    struct Case {
        std::string name, head, body;
        bool closes;
    };
    const std::string length_head = "PUT /count HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n";
    const std::string chunked_head = "PUT /count HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    auto quick = start_server({.idle_time = 1s});
    for (const auto& c : std::vector<Case>{
             {"the idle time is out", length_head, "abc", false},
             {"the client closes", length_head, "abc", true},
             {"the client closes a chunked body", chunked_head, "3\r\nabc\r\n", true},
         }) {
        SCOPED_TRACE(c.name);
        testing::RawConnection upload(quick->port());
        upload.send(c.head + c.body);
        if (c.closes)
            upload.close_sending();
        EXPECT_FALSE(upload.read_to_end(10s).timed_out);
        EXPECT_EQ(upload.received(), "");
        EXPECT_EQ(request(quick->port(), "GET", "/count").body, "0");
    }
}

// The idle time bounds a pause: a body whose bytes keep coming is taken whole however long it takes,
// as a large upload over a slow link does.
TEST_F(ServerTest, TakesABodyThatKeepsComingPastTheIdleTime) {
    auto quick = start_server({.idle_time = 1s});
    testing::RawConnection upload(quick->port());
    const std::string body(40, 'x');
    upload.send("PUT /count HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\nConnection: close\r\n\r\n");
    // Twice the idle time in all, each pause a tenth of it.
    for (std::size_t at = 0; at < body.size(); at += 2) {
        std::this_thread::sleep_for(100ms);
        if (!upload.send_quietly(body.substr(at, 2)))
            break;
    }
    EXPECT_TRUE(upload.read_until("\r\n\r\ncounted")) << upload.received();
}

TEST(ServerBind, RefusesBadAddressAndPortTexts) {
    boost::asio::io_context io;
    for (const auto& [address, port, text] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"0.0.0.0", "80x", "invalid port number: 80x"},
             {"0.0.0.0", "", "invalid port number: "},
             {"0.0.0.0", "65536", "invalid port number: 65536"},
             {"0.0.0.0", "-1", "invalid port number: -1"},
             {"nas", "1", "invalid IP address: nas"},
         }) {
        auto bound = Server::bind(io, address, port);
        ASSERT_FALSE(bound) << port;
        EXPECT_EQ(bound.error(), text);
    }
}

} // namespace
} // namespace halvix::http
