// What the app takes from its SMB helpers' answers. A stand-in helper answers a share scan's
// listing, a proxied file's open or its read with bytes of its own making: each answer that breaks
// the protocol fails its request as a lost connection, the helper is killed, and the app answers
// on. The real helper's answer to a read that fails holds the failure and nothing else, so the
// same helper serves the library's next request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app_harness.hpp"
#include "commands/smb/ranges.hpp"
#include "commands/smb/smb_client.hpp"
#include "commands/smb/smb_pool.hpp"
#include "commands/smb/smb_scan.hpp"
#include "http/raw_client.hpp"
#include "smb/free_port.hpp"
#include "smb/helper_processes.hpp"
#include "smb/peer.hpp"
#include "smb/proxy_base.hpp"

namespace halvix::commands::smb {
namespace {

using testing::samba;
using testing::SambaPeer;

std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

std::string le64(std::uint64_t value) {
    return le32(static_cast<std::uint32_t>(value)) + le32(static_cast<std::uint32_t>(value >> 32));
}

std::string text(const std::string& value) {
    return le32(static_cast<std::uint32_t>(value.size())) + value;
}

// A whole message: its length, then its body.
std::string message(const std::string& body) {
    return le32(static_cast<std::uint32_t>(body.size())) + body;
}

const std::string ok(1, '\0'), failed(1, '\1'), part(1, '\2');

class HelperAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = testing::free_port();
        setenv("SMB_PROXY_PORT", std::to_string(port).c_str(), 1);
        auto started = harness.call("start_smb_proxy");
        ASSERT_TRUE(started.ok) << started.payload.dump();
        base = testing::proxy_base_path(started.payload.get<std::string>());
        ASSERT_TRUE(harness.call("register_smb_credentials", login).ok);
        script = std::filesystem::temp_directory_path() / ("halvix-stand-in-" + std::to_string(getpid()));
        setenv("HALVIX_SMB_STAND_IN_SCRIPT", script.c_str(), 1);
        helpers().configure({.executable = HALVIX_SMB_STAND_IN});
    }
    void TearDown() override {
        helpers().configure({});
        harness.call("stop_smb_proxy");
        std::filesystem::remove(script);
    }

    SmbHelpers& helpers() { return *SmbPool::of(harness.app->runtime().io()).helpers(); }

    testing::RawAnswer get(const std::string& target) { return testing::request(port, "GET", base + target); }

    testing::AppHarness harness;
    std::uint16_t port = 0;
    std::string base;
    std::filesystem::path script;
    json login = {{"libraryId", "stand-in"},     {"host", "127.0.0.1"},
                  {"port", samba().port()},      {"share", "media"},
                  {"username", SambaPeer::user}, {"password", SambaPeer::password}};
};

// Each row's answer comes from a helper that either exits after it or stays to be killed. A
// listing is a scan's, on the SMB pool's short-lived threads; an open or a read is a proxied
// file's, whose open the proxy tries once more on a new helper after a lost connection. A helper
// that stops mid-answer is given up after its silence, and a read's failure after some of its
// parts is the read's answer: its parts are dropped.
TEST_F(HelperAnswersTest, AnAnswerThatBreaksTheProtocolLosesItsHelperAndTheAppAnswersOn) {
    struct Case {
        std::string name, op, then, bytes;
        std::string cause = "Connection reset by peer";
        std::chrono::milliseconds silence = smb_protocol::silence_time;
    };
    const std::string open_fields = le32(1) + le64(10) + std::string(1, '\0');
    const std::string half_a_read(chunk_size / 2, 'x');
    for (const auto& c : std::vector<Case>{
             {"a length of zero", "list", "stay", le32(0)},
             {"a length past the largest message", "list", "stay", le32(0xffffffff)},
             {"a head cut short", "list", "exit", std::string("\x05\x00", 2)},
             {"a helper that exits mid-answer", "list", "exit", le32(20) + ok + le32(3)},
             {"an unknown outcome", "list", "stay", message("\x07")},
             {"an entry count past the body", "list", "stay", message(ok + le32(0xffffffff))},
             {"two entries counted, one sent", "list", "stay",
              message(ok + le32(2) + text("a.flac") + std::string(1, '\0'))},
             {"a listing longer than its entries", "list", "stay", message(ok + le32(0) + "x")},
             {"an open answer with no fields", "open", "stay", message(ok)},
             {"an open answer cut short", "open", "stay", message(ok + le32(1) + le32(10))},
             {"an open answer longer than its fields", "open", "stay", message(ok + open_fields + "x")},
             {"an open of an unknown kind", "open", "stay", message(ok + le32(1) + le64(10) + "\x07")},
             {"a failure whose text runs past the body", "open", "stay", message(failed + le32(100) + "abc")},
             {"a failure with bytes after its fields", "open", "stay",
              message(failed + text("Access Denied (0xC0000022)") + std::string(1, '\0') + "junk")},
             {"a failure of an unknown loss", "open", "stay",
              message(failed + text("Access Denied (0xC0000022)") + "\x09")},
             {"a part outside a read", "open", "stay", message(part + "abc")},
             {"a read answer cut short", "read", "exit", le32(1000) + ok + std::string(10, 'x')},
             {"a read's ok answer that carries bytes", "read", "stay", message(ok + "0123456789")},
             {"a read answer longer than the buffer", "read", "stay",
              message(part + std::string(chunk_size + 1, 'x'))},
             {"parts that together pass the buffer", "read", "stay",
              message(part + half_a_read) + message(part + half_a_read + "x")},
             {"a stall mid-part", "read", "stay", le32(1000) + part + std::string(10, 'x'),
              "Connection timed out", std::chrono::seconds(2)},
             {"parts, then a failure", "read", "exit",
              message(part + "0123") +
                  message(failed + text("Access Denied (0xC0000022)") + std::string(1, '\0')),
              "Access Denied (0xC0000022)"},
         }) {
        helpers().configure({.executable = HALVIX_SMB_STAND_IN, .silence = c.silence});
        std::ofstream(script, std::ios::binary) << c.op << " " << c.then << "\n" << c.bytes;
        if (c.op == "list") {
            auto scan = harness.call("scan_smb_share", login);
            EXPECT_FALSE(scan.ok) << c.name;
            EXPECT_EQ(scan.payload["message"], "Failed to open directory '': " + c.cause)
                << c.name << ": " << scan.payload.dump();
        } else {
            auto answer = get("/smb/stand-in/track.flac");
            EXPECT_EQ(answer.status, c.op == "open" ? 404 : 500) << c.name;
            EXPECT_EQ(answer.body, c.op == "open" ? "File not found: " + c.cause : c.cause) << c.name;
        }
        // Killed, not left to answer more: a helper that broke the protocol once is trusted no more.
        for (int i = 0; i < 500 && !testing::helper_children().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(testing::helper_children(), std::vector<pid_t>{}) << c.name;
        EXPECT_EQ(get("/health").body, "ok") << c.name;
    }

    // The real helper serves the same library and scans the same share again.
    helpers().configure({});
    samba().put("media", "answers/ten.flac", "0123456789");
    EXPECT_EQ(get("/smb/stand-in/answers/ten.flac").body, "0123456789");
    auto scan = harness.call("scan_smb_share", login);
    EXPECT_TRUE(scan.ok) << scan.payload.dump();
}

// A read that fails (the server refuses its offset) is answered with the failure's text alone, and
// the connection stays: the next read of the same file goes through the same helper.
TEST(HelperAnswers, AFailedReadLeavesTheHelperServing) {
    samba().put("media", "answers/ten.flac", "0123456789");
    auto client = connect_smb({"127.0.0.1", "media", SambaPeer::user, SambaPeer::password, samba().port()},
                              testing::suite_helpers());
    ASSERT_TRUE(client) << client.error().message;
    auto file = (*client)->open_file("answers/ten.flac");
    ASSERT_TRUE(file) << file.error();
    auto helper = testing::helpers_connected_to(samba().port());

    std::vector<std::uint8_t> buffer(chunk_size);
    auto refused = (*file)->read_at(std::uint64_t(1) << 63, buffer);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid Parameter (0xC000000D)");
    EXPECT_FALSE((*client)->broken());

    auto read = (*file)->read_at(0, buffer);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*read)), "0123456789");
    EXPECT_EQ(testing::helpers_connected_to(samba().port()), helper) << "the helper was replaced";
}

// One client shared between threads, as a client allows, whose helper is the stand-in.
class SharedClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HALVIX_SMB_STAND_IN_SCRIPT", script.c_str(), 1);
        helpers->configure({.executable = HALVIX_SMB_STAND_IN});
    }
    void TearDown() override { std::filesystem::remove(script); }

    // The stand-in's answer to the first request of the operation.
    void answer_first(const std::string& heading, const std::string& bytes) {
        std::ofstream(script, std::ios::binary) << heading << "\n" << bytes;
    }

    std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("halvix-stand-in-shared-" + std::to_string(getpid()));
    std::shared_ptr<SmbHelpers> helpers = std::make_shared<SmbHelpers>();
    std::shared_ptr<SmbClient> client = SmbClient::make(std::nullopt, helpers);
};

// A listing refused is refused in the turn of its call: a call of another thread that waited for
// that turn is not served by the helper that broke the protocol. The listing's many entries are
// read before the refusal, time enough for the waiting call to reach a helper killed any later.
TEST_F(SharedClientTest, ARefusedAnswersHelperServesNoCallThatWaitedForIt) {
    std::string listing = ok + le32(1 << 20);
    for (int i = 0; i < (1 << 20); ++i)
        listing += text("entry " + std::to_string(1'000'000 + i)) + std::string(1, '\0');
    // Held back long enough for the other call to wait for its turn.
    answer_first("list stay 300", message(listing + "x"));
    auto before = testing::helper_children();
    auto listed = std::async(std::launch::async, [&] { return client->list_directory(""); });
    // The listing's call started the helper, and holds the client's turn until its answer.
    while (testing::helper_children().size() == before.size())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto opened = std::async(std::launch::async, [&] { return client->open_file("track.flac"); });

    auto listing_answer = listed.get();
    ASSERT_FALSE(listing_answer);
    EXPECT_EQ(listing_answer.error(), "Connection reset by peer");
    auto open_answer = opened.get();
    ASSERT_FALSE(open_answer) << "the helper that broke the protocol opened a file";
    EXPECT_EQ(open_answer.error(), "Connection reset by peer");
    EXPECT_EQ(client->lost(), smb_protocol::Loss::reset);
}

// A client keeps its first loss: a server that stopped answering is not taken for one that went
// away, whose client the proxy would connect again to the frozen server.
TEST_F(SharedClientTest, ALostClientKeepsItsFirstLoss) {
    answer_first("open exit", message(failed + text("Connection timed out") + "\x02"));
    auto opened = std::async(std::launch::async, [&] { return client->open_file("track.flac"); }).get();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Connection timed out");
    EXPECT_EQ(client->lost(), smb_protocol::Loss::timed_out);

    auto listed = std::async(std::launch::async, [&] { return client->list_directory(""); }).get();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "Connection timed out");
    EXPECT_EQ(client->lost(), smb_protocol::Loss::timed_out);
}

} // namespace
} // namespace halvix::commands::smb
