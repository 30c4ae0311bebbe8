// Many shares at once against real smbd servers: clients of separate shares in parallel threads,
// a share that stops answering while another streams and is checked, requests piling up on a
// frozen share while another is served, a client of a frozen share let go, a login forgotten while
// its connect runs, and an app that goes while its SMB work waits on a frozen server. Then what
// the Samba libraries keep for the whole process: their converters of names and their first
// logins, from many threads at once.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app_harness.hpp"
#include "command_output.hpp"
#include "commands/smb/smb_client.hpp"
#include "commands/smb/smb_scan.hpp"
#include "http/raw_client.hpp"
#include "smb/free_port.hpp"
#include "smb/peer.hpp"
#include "smb/proxy_base.hpp"

namespace halvix::commands::smb {
namespace {

using testing::free_port;
using testing::samba;
using testing::SambaPeer;

// The second server, the one that freezes.
SambaPeer& sleeper() {
    static SambaPeer peer(SambaPeer::Options{.name = "sleeper"});
    return peer;
}

std::string patterned(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251 + static_cast<std::size_t>(seed)) % 26);
    return bytes;
}

json login_of(const std::string& id, const SambaPeer& peer, const std::string& password) {
    return {{"libraryId", id},  {"host", "127.0.0.1"},         {"port", peer.port()},
            {"share", "media"}, {"username", SambaPeer::user}, {"password", password}};
}

// This process's open TCP connections to a local port (the namespace is the suite's own, so the
// servers' ends are the only other ones, and they are told apart by their local port).
int connections_to(std::uint16_t port) {
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "01" && std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16) == port)
            ++count;
    }
    return count;
}

// Reads a whole file through its own client in steps, as the proxy does.
std::expected<std::string, std::string> read_through_own_client(const SambaPeer& peer,
                                                                const std::string& path) {
    auto client = connect_smb({"127.0.0.1", "media", SambaPeer::user, SambaPeer::password, peer.port()});
    if (!client)
        return std::unexpected(client.error().message);
    auto listing = (*client)->list_directory("");
    if (!listing)
        return std::unexpected(listing.error());
    auto file = (*client)->open_file(path);
    if (!file)
        return std::unexpected(file.error());
    std::string bytes;
    std::vector<std::uint8_t> buffer(64 << 10);
    while (true) {
        auto count = (*file)->read_at(bytes.size(), buffer);
        if (!count)
            return std::unexpected(count.error());
        if (*count == 0)
            return bytes;
        bytes.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*count));
    }
}

class ParallelSharesTest : public ::testing::Test {
protected:
    static constexpr std::size_t file_size = 3 << 20;
    static constexpr std::size_t long_size = 48 << 20;

    static void SetUpTestSuite() {
        for (int i = 0; i < 4; ++i) {
            samba().put("media", "awake-" + std::to_string(i) + ".flac", patterned(file_size, i));
            sleeper().put("media", "asleep-" + std::to_string(i) + ".flac", patterned(file_size, 10 + i));
        }
        sleeper().put("media", "long.flac", patterned(long_size, 20));
    }

    void SetUp() override {
        port = free_port();
        setenv("SMB_PROXY_PORT", std::to_string(port).c_str(), 1);
        auto started = harness.call("start_smb_proxy");
        ASSERT_TRUE(started.ok);
        base = testing::proxy_base_path(started.payload.get<std::string>());
    }
    void TearDown() override {
        sleeper().thaw();
        harness.call("stop_smb_proxy");
    }

    testing::AppHarness harness;
    std::uint16_t port = 0;
    std::string base;
};

// Each thread makes, uses and frees clients of its own, on two servers, the whole time: the
// bytes stay each file's own and nothing fails.
TEST_F(ParallelSharesTest, ClientsOfTheirOwnWorkInParallelThreads) {
    std::vector<std::future<std::string>> workers;
    for (int t = 0; t < 8; ++t)
        workers.push_back(std::async(std::launch::async, [t] {
            const auto& peer = t % 2 ? sleeper() : samba();
            for (int round = 0; round < 6; ++round) {
                int i = (t + round) % 4;
                auto name = (t % 2 ? "asleep-" : "awake-") + std::to_string(i) + ".flac";
                auto bytes = read_through_own_client(peer, name);
                if (!bytes)
                    return name + ": " + bytes.error();
                if (*bytes != patterned(file_size, (t % 2 ? 10 : 0) + i))
                    return name + ": other bytes";
            }
            return std::string();
        }));
    for (auto& worker : workers)
        EXPECT_EQ(worker.get(), "");
}

// A NAS that stops answering in the middle of a stream holds up its own library only: another
// library streams whole and the new-share check of it answers while the first still sleeps.
TEST_F(ParallelSharesTest, AFrozenShareHoldsUpNoOtherShare) {
    ASSERT_TRUE(harness.call("register_smb_credentials", login_of("awake", samba(), SambaPeer::password)).ok);
    ASSERT_TRUE(
        harness.call("register_smb_credentials", login_of("asleep", sleeper(), SambaPeer::password)).ok);

    boost::asio::io_context io;
    boost::asio::ip::tcp::socket stream(io);
    stream.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::asio::write(
        stream, boost::asio::buffer("GET " + base + "/smb/asleep/long.flac HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::vector<char> some(1 << 20);
    boost::asio::read(stream, boost::asio::buffer(some));
    sleeper().freeze();
    // Reading on makes the proxy read from the frozen server; a second request of that library
    // waits behind it.
    auto drain = std::async(std::launch::async, [&] {
        boost::system::error_code error;
        std::vector<char> rest(1 << 20);
        while (!error)
            stream.read_some(boost::asio::buffer(rest), error);
    });
    auto second = std::async(std::launch::async, [&] {
        return testing::request(port, "GET", base + "/smb/asleep/asleep-1.flac");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // both reach the frozen server

    auto check = harness.call("check_smb_connectivity",
                              {{"host", "127.0.0.1"}, {"share", "guest"}, {"port", samba().port()}});
    EXPECT_EQ(check.payload.dump(), R"({"status":"ok","code":null,"access":"anonymous"})");
    auto awake = testing::request(port, "GET", base + "/smb/awake/awake-2.flac");
    EXPECT_EQ(awake.status, 200);
    EXPECT_TRUE(awake.body == patterned(file_size, 2));
    // Before the frozen server's read gave up (the SMB client's response time-out): a lock shared
    // with it would have kept the other library waiting at least that long.
    EXPECT_EQ(drain.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the frozen share's stream ended first";

    sleeper().thaw();
    second.wait();
    ::shutdown(stream.native_handle(), SHUT_RDWR); // ends the drain's wait for more
    drain.wait();
    // The library answers again once its server does.
    EXPECT_EQ(testing::request(port, "GET", base + "/smb/asleep/asleep-1.flac").status, 200);
}

// However many requests of a library whose server froze wait, they hold one of the SMB threads,
// not all of them: the other library is served in the meantime.
TEST_F(ParallelSharesTest, RequestsPilingUpOnAFrozenShareLeaveTheOtherShareServed) {
    ASSERT_TRUE(harness.call("register_smb_credentials", login_of("awake", samba(), SambaPeer::password)).ok);
    ASSERT_TRUE(
        harness.call("register_smb_credentials", login_of("asleep", sleeper(), SambaPeer::password)).ok);
    // Its client is connected and kept: the requests below wait on the frozen server itself.
    ASSERT_EQ(testing::request(port, "GET", base + "/smb/asleep/asleep-0.flac").status, 200);

    sleeper().freeze();
    std::vector<std::future<testing::RawAnswer>> piled;
    for (int i = 0; i < 12; ++i)
        piled.push_back(std::async(std::launch::async, [&, i] {
            return testing::request(port, "GET",
                                    base + "/smb/asleep/asleep-" + std::to_string(i % 4) + ".flac");
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // all reach the proxy

    auto awake = testing::request(port, "GET", base + "/smb/awake/awake-1.flac");
    EXPECT_EQ(awake.status, 200);
    EXPECT_TRUE(awake.body == patterned(file_size, 1));
    for (auto& request : piled)
        EXPECT_EQ(request.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "a request of the frozen share ended first";

    sleeper().thaw();
    for (std::size_t i = 0; i < piled.size(); ++i) {
        auto answer = piled[i].get();
        EXPECT_EQ(answer.status, 200) << i;
        EXPECT_TRUE(answer.body == patterned(file_size, 10 + static_cast<int>(i % 4))) << i;
    }
}

// A client of a frozen server let go (its login forgotten) waits for the server's answer to its
// log-off: the new-share check of another share answers in the meantime.
TEST_F(ParallelSharesTest, AClientOfAFrozenShareLetGoHoldsUpNoOtherShare) {
    ASSERT_TRUE(
        harness.call("register_smb_credentials", login_of("asleep", sleeper(), SambaPeer::password)).ok);
    ASSERT_EQ(testing::request(port, "GET", base + "/smb/asleep/asleep-0.flac").status, 200);
    sleeper().freeze();
    ASSERT_TRUE(harness.call("forget_smb_credentials", {{"libraryId", "asleep"}}).ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the log-off waits on the server

    auto check = harness.call("check_smb_connectivity",
                              {{"host", "127.0.0.1"}, {"share", "guest"}, {"port", samba().port()}});
    EXPECT_EQ(check.payload.dump(), R"({"status":"ok","code":null,"access":"anonymous"})");
    EXPECT_GT(connections_to(sleeper().port()), 0) << "the check waited for the frozen server's log-off";
}

// The login forgotten, and registered again with another password, while a first request's
// connect was still under way: that connect's client is not kept, the new login is the one used.
TEST_F(ParallelSharesTest, ALoginForgottenDuringItsConnectLeavesNoClient) {
    ASSERT_TRUE(
        harness.call("register_smb_credentials", login_of("renewed", sleeper(), SambaPeer::password)).ok);
    sleeper().freeze();
    auto first = std::async(std::launch::async, [&] {
        return testing::request(port, "GET", base + "/smb/renewed/asleep-0.flac");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the connect waits on the server
    ASSERT_TRUE(harness.call("forget_smb_credentials", {{"libraryId", "renewed"}}).ok);
    ASSERT_TRUE(harness.call("register_smb_credentials", login_of("renewed", sleeper(), "changed")).ok);
    sleeper().thaw();
    first.wait();

    auto after = testing::request(port, "GET", base + "/smb/renewed/asleep-0.flac");
    EXPECT_EQ(after.status, 500) << "served by the client of the forgotten login";
    EXPECT_EQ(after.body.substr(0, 64), "SMB connect failed: Logon Failure (0xC000006D)");
}

// An app that goes while a request's connect waits on a frozen server takes that SMB work with it:
// once the app is gone nothing of it still talks to the server, and the server's late answer has
// no runtime of the old app to be handed to.
TEST_F(ParallelSharesTest, AnAppGoneDuringAFrozenConnectLeavesNoSmbWorkBehind) {
    auto doomed = std::make_unique<testing::AppHarness>();
    auto doomed_port = free_port();
    setenv("SMB_PROXY_PORT", std::to_string(doomed_port).c_str(), 1);
    auto started = doomed->call("start_smb_proxy");
    ASSERT_TRUE(started.ok);
    auto doomed_base = testing::proxy_base_path(started.payload.get<std::string>());
    ASSERT_TRUE(
        doomed->call("register_smb_credentials", login_of("doomed", sleeper(), SambaPeer::password)).ok);

    sleeper().freeze();
    auto request = std::async(std::launch::async, [&] {
        return testing::request(doomed_port, "GET", doomed_base + "/smb/doomed/asleep-0.flac");
    });
    // The connect is under way once the proxy holds a connection to the frozen server.
    for (int i = 0; i < 500 && connections_to(sleeper().port()) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(connections_to(sleeper().port()), 0) << "the request never reached the server";

    // The server wakes up a moment later, while the app is going or after.
    auto thaw = std::async(std::launch::async, [] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        sleeper().thaw();
    });
    doomed.reset();
    EXPECT_EQ(connections_to(sleeper().port()), 0) << "the gone app's connect still runs";
    thaw.wait();
    EXPECT_EQ(request.get().status, 0) << "the gone app answered";
    // The late answer came and went without harm: this app still serves.
    auto awake = testing::request(port, "GET", base + "/smb/doomed/asleep-0.flac");
    EXPECT_EQ(awake.status, 404);
    ASSERT_TRUE(harness.call("register_smb_credentials", login_of("awake", samba(), SambaPeer::password)).ok);
    EXPECT_EQ(testing::request(port, "GET", base + "/smb/awake/awake-3.flac").status, 200);
}

// The library converts names through one table of converters for the whole process, set up with
// the first client: names converted on many threads at once each come out as one thread alone
// makes them.
TEST(SambaConverters, ConvertNamesOnManyThreadsAtOnce) {
    auto client = SmbClient::make(std::nullopt);
    auto* library = dlopen("libsamba-util.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(library) << "the SMB client library was not loaded";
    using Convert = bool (*)(int from, int to, const void* source, std::size_t source_size, void* target,
                             std::size_t target_size, std::size_t* converted);
    auto convert = reinterpret_cast<Convert>(dlsym(library, "convert_string"));
    ASSERT_TRUE(convert);
    constexpr int unix_charset = 1, dos_charset = 2;
    const std::string name = "Björk Guðmundsdóttir, Sigur Rós: Ágætis byrjun";
    auto to_dos = [&] {
        char converted[256];
        std::size_t size = 0;
        if (!convert(unix_charset, dos_charset, name.data(), name.size(), converted, sizeof converted, &size))
            return std::string("(failed)");
        return std::string(converted, size);
    };
    const auto alone = to_dos();
    ASSERT_NE(alone, "(failed)");
    std::vector<std::future<int>> workers;
    for (int t = 0; t < 8; ++t)
        workers.push_back(std::async(std::launch::async, [&] {
            int others = 0;
            for (int i = 0; i < 20'000; ++i)
                others += to_dos() != alone;
            return others;
        }));
    for (auto& worker : workers)
        EXPECT_EQ(worker.get(), 0) << "conversions that came out otherwise";
}

// The first logins of a process, all at once: the library sets its event backends and login
// mechanisms up at the first login, and one that came meanwhile found none of them. Each round is
// a fresh process of this suite, in the suite's namespace, that runs only
// FirstLoginsOfAProcess.AllAtOnce.
TEST(FirstLoginsOfAProcess, AllGoThrough) {
    auto command =
        "HALVIX_SMB_IN_SUITE_NAMESPACE=1 HALVIX_SMB_FIRST_LOGINS_PORT=" + std::to_string(samba().port()) +
        " '" + std::filesystem::read_symlink("/proc/self/exe").string() +
        "' --gtest_filter=FirstLoginsOfAProcess.AllAtOnce 2>&1";
    for (int round = 0; round < 5; ++round) {
        auto child = testing::run_command(command);
        EXPECT_EQ(child.status, 0) << "round " << round << ":\n" << child.output;
    }
}

TEST(FirstLoginsOfAProcess, AllAtOnce) {
    const char* port = std::getenv("HALVIX_SMB_FIRST_LOGINS_PORT");
    if (!port)
        GTEST_SKIP() << "runs in a process of its own, started by FirstLoginsOfAProcess.AllGoThrough";
    constexpr int logins = 8;
    std::barrier start(logins);
    std::vector<std::future<std::string>> workers;
    for (int i = 0; i < logins; ++i)
        workers.push_back(std::async(std::launch::async, [&] {
            start.arrive_and_wait();
            auto client = connect_smb({"127.0.0.1", "media", SambaPeer::user, SambaPeer::password,
                                       static_cast<std::uint16_t>(std::stoi(port))});
            return client ? std::string() : client.error().message;
        }));
    for (auto& worker : workers)
        EXPECT_EQ(worker.get(), "");
}

} // namespace
} // namespace halvix::commands::smb
