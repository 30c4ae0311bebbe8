// Tracks behind HTTP addresses, from a loopback server: whole-body fetches, status answers, and the
// bounds that keep a stalled or endless address from holding a load.
#include <gtest/gtest.h>

#include "../app_harness.hpp"
#include "../framework/loopback_http.hpp"
#include "audio_support.hpp"
#include "commands/audio/fetch.hpp"

namespace halvix {
namespace {

using commands::audio::fetch_if_http;
using commands::audio::FetchLimits;
using testing::LoopbackHttp;
namespace asio = boost::asio;

// Loads tracks from a loopback HTTP server and checks the answers, the printed lines and the error
// texts. Route handlers stand for the possible servers: send() builds fixed answers, stall()
// starts a body and goes quiet, and closed_address() supplies a redirect target that refuses
// connections. The fixture wires them to paths. The loading tests go through the load command of a
// full application, while the limits test calls fetch_if_http directly so that it can pass bounds
// small enough to hit quickly.
LoopbackHttp::Route send(int status, std::string body) {
    return [status, body](const LoopbackHttp::Request&, asio::ip::tcp::socket& socket) {
        LoopbackHttp::answer(socket, status, body);
    };
}

// Announces a long body, sends a little of it and then nothing until the client gives up.
void stall(const LoopbackHttp::Request&, asio::ip::tcp::socket& socket) {
    // The body holds three bytes of an announced million, so the client goes on expecting more.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nID3";
    boost::system::error_code error;
    asio::write(socket, asio::buffer(head), error);
    char byte;
    // Blocks until the client closes the connection or sends more, which keeps the socket open and
    // silent meanwhile. The error is ignored because either outcome ends the route.
    socket.read_some(asio::buffer(&byte, 1), error);
}

// An address on loopback where nothing listens: the port was free a moment ago.
std::string closed_address() {
    asio::io_context io;
    // Port 0 makes the system pick a free port. The acceptor closes on return, so connecting there
    // is refused unless something takes the port in between.
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    return "http://127.0.0.1:" + std::to_string(probe.local_endpoint().port()) + "/track.flac";
}

class HttpTracks : public ::testing::Test {
protected:
    // Declared before the server because the routes below copy it while the server is being built.
    std::string flac = testing::read_file(testing::fixture("part0.flac"));
    LoopbackHttp server{{
        {"/track.flac", send(200, flac)},
        {"/partial", send(206, flac)},
        {"/empty", send(200, "")},
        {"/gone", send(404, "no such track")},
        {"/odd", send(599, "")},
        {"/large", send(200, std::string(5000, 'x'))},
        {"/stall", stall},
        {"/moved",
         [](const LoopbackHttp::Request&, asio::ip::tcp::socket& socket) {
             LoopbackHttp::answer(socket, 302, "", {"Location: " + closed_address()});
         }},
    }};
    // The device is set up before the application and removed after it, since members are built in
    // order and destroyed in reverse.
    testing::CaptureDevice device;
    testing::AppHarness app;
};

TEST_F(HttpTracks, LoadsWholeBodiesAndSaysSo) {
    // A 206 answer must load just as a 200 does.
    for (std::string path : {"/track.flac", "/partial"}) {
        const auto url = server.url(path);
        ::testing::internal::CaptureStdout();
        auto answer = app.call("load", {{"path", url}, {"id", "1"}});
        EXPECT_TRUE(answer.ok) << answer.payload.dump();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "AUDIO | Fetch | " + url + "\nAUDIO | Fetched | " + std::to_string(flac.size()) +
                      " bytes | " + url + "\nAUDIO | Load | " + url + " | fetched: true\n");
    }
    auto reference = testing::reference_decode(testing::fixture("part0.flac"));
    ASSERT_TRUE(device.wait_for_samples(reference.size()));
}

TEST_F(HttpTracks, RefusesFailureStatusesAndEmptyBodies) {
    struct Case {
        std::string path, error, printed;
    };
    for (const auto& c : std::vector<Case>{
             {"/gone", "HTTP 404 Not Found for ", "AUDIO | HTTP 404 Not Found | "},
             {"/odd", "HTTP 599 <unknown status code> for ", "AUDIO | HTTP 599 <unknown status code> | "},
             {"/empty", "Decode error: ", ""},
         }) {
        const auto url = server.url(c.path);
        ::testing::internal::CaptureStderr();
        auto error = app.error_of("load", {{"path", url}, {"id", "1"}});
        auto printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        // The status failures have fixed texts, so message and printed line are compared whole;
        // for the empty body just the prefix is checked.
        if (!c.printed.empty()) {
            EXPECT_EQ(error, c.error + url);
            EXPECT_EQ(printed, c.printed + url + "\n");
        }
    }
    EXPECT_EQ(app.call("get_transport_info").payload, (json{{"state", "STOPPED"}}));
}

TEST_F(HttpTracks, ARedirectToAnUnreachableAddressIsANetworkError) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto error = app.error_of("load", {{"path", server.url("/moved")}, {"id", "1"}});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(error.starts_with("Network error: ")) << error;
}

TEST_F(HttpTracks, BoundsStalledAndOversizedBodies) {
    // The last value caps the body in bytes: /large sends 5000 and must be refused at 1000.
    const FetchLimits tight{std::chrono::milliseconds(2000), std::chrono::seconds(1), 1000};
    struct Case {
        std::string path, error;
    };
    for (const auto& c : std::vector<Case>{
             {"/stall", "Download error: "},
             {"/large", "Download error: the body is larger than 1000 bytes"},
         }) {
        ::testing::internal::CaptureStdout();
        auto fetched = fetch_if_http(server.url(c.path), tight);
        ::testing::internal::GetCapturedStdout();
        ASSERT_FALSE(fetched) << c.path;
        EXPECT_TRUE(fetched.error().starts_with(c.error)) << fetched.error();
    }
}

TEST(HttpStatus, NamesTheStandardPhrase) {
    using commands::audio::status_text;
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(503), "503 Service Unavailable");
    // 299 has no standard phrase, so the number is kept beside a placeholder.
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

} // namespace
} // namespace halvix
