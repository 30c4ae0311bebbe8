// The streaming proxy against a real smbd: its lifecycle and LAN URL, the status routes byte for
// byte, whole files, ranges and their refusals, bad paths, the same over HTTP/2, a download
// through a restart of the proxy, a share with a DFS link, and a Samba restart between requests.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app_harness.hpp"
#include "commands/smb/ranges.hpp"
#include "commands/smb/smb_state.hpp"
#include "http/curl_client.hpp"
#include "http/h2_client.hpp"
#include "http/raw_client.hpp"
#include "network_namespace.hpp"
#include "smb/free_port.hpp"
#include "smb/helper_processes.hpp"
#include "smb/peer.hpp"
#include "smb/proxy_base.hpp"

namespace halvix::commands::smb {
namespace {

using namespace std::chrono_literals;
using testing::free_port;
using testing::request;
using testing::samba;

// Past the growth of the reads and several of the largest, with a short last one.
constexpr std::size_t long_size = (18 << 20) + 12345;

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

class ProxyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto& peer = samba();
        peer.put("media", "ten.flac", "0123456789");
        peer.put("media", "empty.flac", "");
        peer.put("media", "big.flac", patterned(200000));
        peer.put("media", "long.flac", patterned(long_size));
        peer.put("media", "A B/Caf\u00e9 #1.mp3", "cafe");
        peer.put("media", "notes.txt", "text");
        peer.put("media", "Disc.flac/x.flac", "x");
    }

    void SetUp() override {
        port = free_port();
        setenv("SMB_PROXY_PORT", std::to_string(port).c_str(), 1);
        auto started = harness.call("start_smb_proxy");
        ASSERT_TRUE(started.ok) << started.payload.dump();
        url = started.payload.get<std::string>();
        base = testing::proxy_base_path(url);
        register_library("lib-1", testing::SambaPeer::password);
    }
    void TearDown() override { harness.call("stop_smb_proxy"); }

    void register_library(const std::string& id, const std::string& password) {
        auto answer = harness.call("register_smb_credentials", {{"libraryId", id},
                                                                {"host", "127.0.0.1"},
                                                                {"port", samba().port()},
                                                                {"share", "media"},
                                                                {"username", testing::SambaPeer::user},
                                                                {"password", password}});
        ASSERT_TRUE(answer.ok);
        EXPECT_TRUE(answer.payload.is_null());
    }

    // A request below the proxy's base URL.
    testing::RawAnswer get(const std::string& target, const std::string& range = "") {
        return request(port, "GET", base + target, range.empty() ? "" : "Range: " + range + "\r\n");
    }

    testing::AppHarness harness;
    std::uint16_t port = 0;
    std::string url, base;
};

TEST_F(ProxyTest, StartsOnTheLanAddressAndStopsOnce) {
    EXPECT_EQ(url, "http://192.168.77.2:" + std::to_string(port) + base);
    auto again = harness.call("start_smb_proxy");
    EXPECT_EQ(again.payload, url) << "a running proxy answers its URL again";
    // Reachable on the LAN address too, not only on loopback.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("192.168.77.2"), port});

    EXPECT_EQ(harness.call("stop_smb_proxy").payload, true);
    EXPECT_EQ(harness.call("stop_smb_proxy").payload, false);
    EXPECT_THROW(get("/health"), boost::system::system_error) << "nothing listens after the stop";
    EXPECT_EQ(harness.call("start_smb_proxy").payload, url);
    EXPECT_EQ(get("/health").body, "ok");
}

// The share's files, the status of its library and the health route are served only below the
// installation's own path key, which a new start of the app finds again in its data folder.
TEST_F(ProxyTest, ServesOnlyBelowThePathKeyKeptInTheDataFolder) {
    ASSERT_TRUE(std::regex_match(base, std::regex("/[0-9a-f]{64}"))) << url;
    const std::string other_key = "/" + std::string(64, '0');
    for (const std::string& target :
         {std::string("/health"), std::string("/smb/lib-1"), std::string("/smb/lib-1/ten.flac"),
          other_key + "/smb/lib-1/ten.flac", base.substr(0, 33) + "/smb/lib-1/ten.flac",
          "/smb" + base + "/smb/lib-1/ten.flac"}) {
        auto answer = request(port, "GET", target);
        EXPECT_EQ(answer.status, 404) << target;
        EXPECT_EQ(answer.body.find("0123456789"), std::string::npos) << target;
    }
    EXPECT_EQ(get("/smb/lib-1/ten.flac").body, "0123456789");

    const auto key_file = harness.app->app_local_data_dir() / "smb-proxy-key";
    std::ifstream kept(key_file);
    EXPECT_EQ("/" + std::string(std::istreambuf_iterator<char>(kept), {}), base);
    EXPECT_EQ(std::filesystem::status(key_file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    harness.call("stop_smb_proxy");
    testing::AppHarness restarted;
    auto again = restarted.call("start_smb_proxy");
    EXPECT_EQ(again.payload, url) << "the same URL after a restart";
    restarted.call("stop_smb_proxy");
}

TEST_F(ProxyTest, RefusesABusyOrInvalidPort) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("0.0.0.0"), 0});
    harness.call("stop_smb_proxy");
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {std::to_string(holder.local_endpoint().port()),
              "Failed to bind proxy: Address already in use (os error 98)"},
             {"80x", "Failed to bind proxy: invalid port number: 80x"}}) {
        setenv("SMB_PROXY_PORT", text.c_str(), 1);
        auto answer = harness.call("start_smb_proxy");
        ASSERT_FALSE(answer.ok);
        EXPECT_EQ(answer.payload["message"], message);
        EXPECT_EQ(answer.payload["context"], "smb_scan");
    }
    EXPECT_EQ(harness.call("stop_smb_proxy").payload, false) << "a failed start leaves nothing running";
}

// A machine on no network but loopback: the page is told why, and no listener is left behind.
TEST(ProxyWithoutLan, RefusesToStartAndHoldsNoPort) {
    auto run = testing::in_new_network(
        "ip link set lo up", testing::checked([] {
            auto port = free_port();
            setenv("SMB_PROXY_PORT", std::to_string(port).c_str(), 1);
            testing::AppHarness harness;
            auto answer = harness.call("start_smb_proxy");
            ASSERT_FALSE(answer.ok);
            EXPECT_EQ(answer.payload["message"], "Failed to get LAN IP: No LAN IP found");
            EXPECT_EQ(answer.payload["context"], "smb_scan");
            EXPECT_EQ(harness.call("stop_smb_proxy").payload, false);
            boost::asio::io_context io;
            boost::system::error_code taken;
            boost::asio::ip::tcp::acceptor again(io);
            again.open(boost::asio::ip::tcp::v4());
            again.bind({boost::asio::ip::make_address("0.0.0.0"), port}, taken);
            EXPECT_FALSE(taken) << taken.message();
        }));
    ASSERT_TRUE(run.isolated);
    EXPECT_EQ(run.output, "passed");
}

TEST_F(ProxyTest, StatusRoutesAnswerByteForByte) {
    auto health = get("/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(health.body, "ok");

    register_library("My Lib", "pw");
    struct Case {
        std::string target, body;
    };
    for (const auto& c : std::vector<Case>{
             {"/smb/lib-1", R"({"host":"127.0.0.1","library_id":"lib-1","share":"media","status":"ok"})"},
             {"/smb/LIB-1", R"({"library_id":"LIB-1","status":"unknown"})"},
             {"/smb/My%20Lib", R"({"host":"127.0.0.1","library_id":"My Lib","share":"media","status":"ok"})"},
             {"/smb/never", R"({"library_id":"never","status":"unknown"})"},
         }) {
        auto answer = get(c.target);
        EXPECT_EQ(answer.status, 200) << c.target;
        EXPECT_EQ(answer.headers["content-type"], "application/json") << c.target;
        EXPECT_EQ(answer.body, c.body) << c.target;
    }
    EXPECT_EQ(request(port, "POST", base + "/health", "Content-Length: 0\r\n").status, 405);
    auto head = request(port, "HEAD", base + "/health");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
}

// Every route is a GET: a body sent with a request is not read, and the connection that carried it
// ends with its answer.
TEST_F(ProxyTest, TakesNoRequestBody) {
    auto raw = testing::exchange_raw(
        port, "GET " + base + "/health HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello" + "GET " +
                  base + "/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n")) << raw;
    EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << "the second request was read: " << raw;
}

TEST_F(ProxyTest, ServesATenByteFileWholeAndInRanges) {
    auto whole = get("/smb/lib-1/ten.flac");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.headers["content-length"], "10");
    EXPECT_EQ(whole.headers["accept-ranges"], "bytes");
    EXPECT_EQ(whole.headers["content-type"], "audio/flac");
    EXPECT_EQ(whole.body, "0123456789");

    struct Case {
        std::string range;
        int status;
        std::string content_range, body;
    };
    for (const auto& c : std::vector<Case>{
             {"bytes=0-0", 206, "bytes 0-0/10", "0"},
             {"bytes=5-", 206, "bytes 5-9/10", "56789"},
             {"bytes=5-100", 206, "bytes 5-9/10", "56789"},
             {"bytes=10-19", 206, "bytes 10-9/10", ""},
             {"bytes=11-", 416, "bytes */10", ""},
             {"bytes=5-3", 416, "bytes */10", ""},
             {"bytes=-5", 200, "", "0123456789"},
             {"Bytes=0-1", 200, "", "0123456789"},
             {"bytes=0-2,5-6", 206, "bytes 0-9/10", "0123456789"},
             {"bytes=x-y", 200, "", "0123456789"},
         }) {
        auto answer = get("/smb/lib-1/ten.flac", c.range);
        EXPECT_EQ(answer.status, c.status) << c.range;
        EXPECT_EQ(answer.headers.contains("content-range") ? answer.headers["content-range"] : "",
                  c.content_range)
            << c.range;
        EXPECT_EQ(answer.body, c.body) << c.range;
        if (c.status == 206) {
            EXPECT_EQ(answer.headers["content-length"], std::to_string(c.body.size())) << c.range;
            EXPECT_FALSE(answer.headers.contains("accept-ranges")) << c.range;
        }
    }
    auto empty = get("/smb/lib-1/empty.flac");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.headers["content-length"], "0");
    EXPECT_EQ(get("/smb/lib-1/empty.flac", "bytes=0-0").status, 416);
}

TEST_F(ProxyTest, StreamsLargeFilesAcrossManyReads) {
    auto bytes = patterned(200000);
    EXPECT_EQ(get("/smb/lib-1/big.flac").body, bytes);
    auto middle = get("/smb/lib-1/big.flac", "bytes=65000-140000");
    EXPECT_EQ(middle.headers["content-range"], "bytes 65000-140000/200000");
    EXPECT_EQ(middle.body, bytes.substr(65000, 75001));
    // Past the largest read: many reads, each made while the one before is written, into the
    // memory of steps already sent.
    auto long_bytes = patterned(long_size);
    EXPECT_TRUE(get("/smb/lib-1/long.flac").body == long_bytes);
    auto across = get("/smb/lib-1/long.flac", "bytes=1000000-15000000");
    EXPECT_EQ(across.headers["content-range"], "bytes 1000000-15000000/" + std::to_string(long_size));
    EXPECT_TRUE(across.body == long_bytes.substr(1000000, 14000001));
    // A client that leaves in the middle of a stream takes nothing else down.
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket leaving(io);
        leaving.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        boost::asio::write(
            leaving, boost::asio::buffer("GET " + base + "/smb/lib-1/long.flac HTTP/1.1\r\nHost: x\r\n\r\n"));
        char some[4096];
        boost::asio::read(leaving, boost::asio::buffer(some));
    }
    EXPECT_EQ(get("/smb/lib-1/ten.flac").body, "0123456789");
    auto encoded = get("/smb/lib-1/A%20B/Caf%C3%A9%20%231.mp3");
    EXPECT_EQ(encoded.status, 200);
    EXPECT_EQ(encoded.headers["content-type"], "audio/mpeg");
    EXPECT_EQ(encoded.body, "cafe");
}

// A probe reads a whole first step of the file, and later ranges inside it are answered from
// it: they must give the same bytes and headers as the share would, and no other library's.
TEST_F(ProxyTest, AnswersRangesAfterAProbeWithTheFilesOwnBytes) {
    auto bytes = patterned(200000);
    samba().put("music", "big.flac", "another file");
    ASSERT_TRUE(harness
                    .call("register_smb_credentials", {{"libraryId", "lib-music"},
                                                       {"host", "127.0.0.1"},
                                                       {"port", samba().port()},
                                                       {"share", "music"},
                                                       {"username", testing::SambaPeer::user},
                                                       {"password", testing::SambaPeer::password}})
                    .ok);
    struct Case {
        std::string range;
        int status;
        std::string content_range, body;
    };
    for (const auto& c : std::vector<Case>{
             {"bytes=0-0", 206, "bytes 0-0/200000", bytes.substr(0, 1)},
             {"bytes=0-65535", 206, "bytes 0-65535/200000", bytes.substr(0, 65536)},
             {"bytes=100-199", 206, "bytes 100-199/200000", bytes.substr(100, 100)},
             {"bytes=65000-70000", 206, "bytes 65000-70000/200000", bytes.substr(65000, 5001)},
             {"bytes=199990-", 206, "bytes 199990-199999/200000", bytes.substr(199990)},
             {"bytes=199995-199996", 206, "bytes 199995-199996/200000", bytes.substr(199995, 2)},
             {"bytes=200001-", 416, "bytes */200000", ""},
         }) {
        auto answer = get("/smb/lib-1/big.flac", c.range);
        EXPECT_EQ(answer.status, c.status) << c.range;
        EXPECT_EQ(answer.headers["content-range"], c.content_range) << c.range;
        EXPECT_TRUE(answer.body == c.body) << c.range;
        if (c.status == 206) {
            EXPECT_EQ(answer.headers["content-type"], "audio/flac") << c.range;
            EXPECT_EQ(answer.headers["content-length"], std::to_string(c.body.size())) << c.range;
        }
    }
    EXPECT_EQ(get("/smb/lib-music/big.flac", "bytes=0-3").body, "anot");
    EXPECT_EQ(get("/smb/lib-music/big.flac").body, "another file");
    std::filesystem::remove(samba().share_dir("music") / "big.flac"); // the share's scan test lists it

    // A small file that a probe read whole is answered whole with the headers of a 200.
    EXPECT_EQ(get("/smb/lib-1/ten.flac", "bytes=9-9").body, "9");
    auto whole = get("/smb/lib-1/ten.flac");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.headers["accept-ranges"], "bytes");
    EXPECT_EQ(whole.headers["content-length"], "10");
    EXPECT_EQ(whole.body, "0123456789");
}

TEST_F(ProxyTest, AnswersFailuresAndBadInputWithClearStatuses) {
    register_library("lib-wrong", "wrong");
    struct Case {
        std::string target;
        int status;
        std::string body; // a prefix
    };
    for (const auto& c : std::vector<Case>{
             {"/smb/nobody/ten.flac", 404, "Unknown library"},
             {"/smb/lib-1/missing.flac", 404, "File not found: "},
             {"/smb/lib-wrong/ten.flac", 500, "SMB connect failed: Logon Failure (0xC000006D)"},
             {"/smb/lib-1/../music/03.ogg", 400, "Invalid path: '..' segments are not allowed"},
             {"/smb/lib-1/A%20B/%2e%2e/%2E%2E/ten.flac", 400, "Invalid path: '..' segments are not allowed"},
             {"/smb/lib-1/x%5C..%5Cten.flac", 400, "Invalid path: '..' segments are not allowed"},
             {"/smb/lib-1/ten.flac%00.txt", 400, "Invalid path: control characters are not allowed"},
             // A decoded id goes into the log: a line break in it would forge a line.
             {"/smb/lib-1%0AHalvix%20%7C%20forged/ten.flac", 400,
              "Invalid library id: control characters are not allowed"},
             {"/smb/lib%7F1/ten.flac", 400, "Invalid library id: control characters are not allowed"},
             {"/smb/lib-1/notes.txt", 403, "Not an audio file: notes.txt"},
             {"/smb/lib-1/Disc.flac", 404, "File not found: "},
             {"/smb/lib-1/bad%zz.flac", 400, "Invalid URL: "},
         }) {
        auto answer = get(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_TRUE(answer.body.starts_with(c.body)) << c.target << ": " << answer.body;
        EXPECT_EQ(answer.body.find(testing::SambaPeer::password), std::string::npos);
    }
    // The failures did not disturb the library's connection.
    EXPECT_EQ(get("/smb/lib-1/ten.flac").body, "0123456789");
}

TEST_F(ProxyTest, KeepsLoginsAcrossARestartAndForgetsARemovedOne) {
    EXPECT_EQ(get("/smb/lib-1/ten.flac", "bytes=0-0").status, 206);
    harness.call("stop_smb_proxy");
    harness.call("start_smb_proxy");
    EXPECT_EQ(get("/smb/lib-1/ten.flac", "bytes=0-3").body, "0123");

    ASSERT_TRUE(harness.call("forget_smb_credentials", {{"libraryId", "lib-1"}}).ok);
    EXPECT_EQ(get("/smb/lib-1").body, R"({"library_id":"lib-1","status":"unknown"})");
    EXPECT_EQ(get("/smb/lib-1/ten.flac").body, "Unknown library");
}

// The page restarts the proxy while the native player downloads a track: the download runs on
// to its last byte, and the new proxy serves at once.
TEST_F(ProxyTest, LetsADownloadInProgressFinishThroughARestart) {
    testing::RawConnection download(port);
    download.send("GET " + base + "/smb/lib-1/long.flac HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(download.read_until("\r\n\r\n"));

    EXPECT_EQ(harness.call("stop_smb_proxy").payload, true);
    ASSERT_TRUE(harness.call("start_smb_proxy").ok);
    EXPECT_EQ(get("/smb/lib-1/ten.flac").body, "0123456789");

    EXPECT_TRUE(download.read_to_end(60s).ends_cleanly);
    auto answer = testing::parse_answer(download.received());
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body == patterned(long_size)) << answer.body.size() << " of " << long_size << " bytes";
}

// A client that opens with the HTTP/2 preface gets the answers an HTTP/1.1 client gets, long
// files through the stream's flow control included.
TEST_F(ProxyTest, AnswersOverHttp2AsOverHttp1) {
    struct Case {
        std::string target, range;
    };
    for (const auto& c : std::vector<Case>{
             {"/health", ""},
             {"/smb/lib-1", ""},
             {"/smb/lib-1/ten.flac", ""},
             {"/smb/lib-1/ten.flac", "bytes=5-"},
             {"/smb/lib-1/ten.flac", "bytes=0-0"},
             {"/smb/lib-1/ten.flac", "bytes=11-"},
             {"/smb/lib-1/../music/03.ogg", ""},
             {"/smb/lib-1/missing.flac", ""},
             {"/smb/lib-1/long.flac", ""},
             {"/smb/lib-1/long.flac", "bytes=1000000-15000000"},
         }) {
        auto label = c.target + " " + c.range;
        std::vector<std::string> arguments;
        if (!c.range.empty())
            arguments = {"-H", "Range: " + c.range};
        auto one = testing::curl_request(testing::Protocol::http1, url + c.target, arguments);
        auto two = testing::curl_request(testing::Protocol::http2, url + c.target, arguments);
        EXPECT_TRUE(two.raw.starts_with("HTTP/2 ")) << label;
        EXPECT_NE(one.status, 0) << label;
        EXPECT_EQ(two.status, one.status) << label;
        for (auto* answer : {&one, &two})
            answer->headers.erase("connection");
        EXPECT_EQ(two.headers, one.headers) << label;
        EXPECT_TRUE(two.body == one.body) << label << ": " << two.body.size() << " bytes";
    }
}

// The bytes that the helper's connections to the server have taken in, as the kernel counts them.
std::uint64_t bytes_received(pid_t helper, std::uint16_t server_port) {
    auto sockets = testing::socket_inodes(helper);
    auto command = "ss -tieHn state established dport = :" + std::to_string(server_port);
    std::string listing;
    if (auto* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (auto count = std::fread(buffer, 1, sizeof buffer, pipe))
            listing.append(buffer, count);
        pclose(pipe);
    }
    // One socket a line, its details on the indented lines below it.
    std::uint64_t total = 0;
    std::regex inode(R"( ino:(\d+))"), received(R"(bytes_received:(\d+))");
    std::istringstream lines(listing);
    std::string line, entry;
    auto count_entry = [&] {
        std::smatch found;
        if (std::regex_search(entry, found, inode) && sockets.contains(found[1]) &&
            std::regex_search(entry, found, received))
            total += std::stoull(found[1]);
    };
    while (std::getline(lines, line)) {
        if (!line.empty() && !std::isspace(static_cast<unsigned char>(line[0]))) {
            count_entry();
            entry.clear();
        }
        entry += line + "\n";
    }
    count_entry();
    return total;
}

// An answer's first step is read with the open, and the next once its client asks for the
// first: a stream whose client gives it no window at all held two steps (and took two turns of
// the library's lane, which the library's other readers wait behind) before it had sent a byte.
TEST_F(ProxyTest, ReadsNoStepAheadOfAClientThatTakesNothing) {
    EXPECT_EQ(get("/smb/lib-1/ten.flac").body, "0123456789"); // connects the library's helper
    auto helpers = testing::helpers_connected_to(samba().port());
    ASSERT_EQ(helpers.size(), 1u);
    auto before = bytes_received(helpers[0], samba().port());

    testing::H2Connection h2(port, {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0}});
    h2.request(1, "GET", base + "/smb/lib-1/long.flac");
    auto head = h2.next_of(NGHTTP2_HEADERS, 1);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->fields[":status"], "200");
    // Behind the stream's reads in the library's lane: once it is answered, they have been made.
    EXPECT_EQ(get("/smb/lib-1/empty.flac").status, 200);
    auto taken = bytes_received(helpers[0], samba().port()) - before;
    EXPECT_GE(taken, chunk_size);
    EXPECT_LT(taken, 2 * chunk_size);
}

// A share with a DFS link: the scan walks through the link, and the proxy streams a file behind it.
TEST_F(ProxyTest, ListsAndStreamsThroughADfsLink) {
    json login = {{"libraryId", "lib-dfs"},
                  {"host", "127.0.0.1"},
                  {"port", samba().port()},
                  {"share", "dfs"},
                  {"username", testing::SambaPeer::user},
                  {"password", testing::SambaPeer::password}};
    auto scan = harness.call("scan_smb_share", login);
    ASSERT_TRUE(scan.ok) << scan.payload.dump();
    std::vector<std::string> linked;
    for (const auto& folder : scan.payload["folders"])
        if (folder["id"] == "smb://127.0.0.1/dfs/linked")
            for (const auto& item : folder["items"])
                linked.push_back(item["id"]);
    EXPECT_NE(std::find(linked.begin(), linked.end(), "linked/ten.flac"), linked.end())
        << scan.payload.dump();

    auto streamed = get("/smb/lib-dfs/linked/ten.flac");
    EXPECT_EQ(streamed.status, 200) << streamed.body;
    EXPECT_EQ(streamed.body, "0123456789");
    EXPECT_EQ(get("/smb/lib-dfs/linked/big.flac", "bytes=65000-140000").body,
              patterned(200000).substr(65000, 75001));
}

TEST_F(ProxyTest, SurvivesASambaRestartBetweenTwoRequests) {
    EXPECT_EQ(get("/smb/lib-1/ten.flac").body, "0123456789");
    samba().stop();
    samba().start();
    auto after = get("/smb/lib-1/ten.flac");
    EXPECT_EQ(after.status, 200) << after.body;
    EXPECT_EQ(after.body, "0123456789");
}

} // namespace
} // namespace halvix::commands::smb
