// Many shares at once against real smbd servers: clients of separate shares in parallel threads,
// a share that stops answering while another streams and is checked, requests piling up on a
// frozen share while another is served, a client of a frozen share let go, a login forgotten while
// its connect runs, and an app that goes while its SMB work waits on a frozen server. Then the
// helper processes that hold the clients: a share frozen for good, a helper killed in the middle
// of a stream or crashing, the first logins of many libraries at once, and no Samba library in the
// app's own process.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <barrier>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <thread>

#include "app_harness.hpp"
#include "commands/smb/smb_client.hpp"
#include "commands/smb/smb_scan.hpp"
#include "http/raw_client.hpp"
#include "smb/free_port.hpp"
#include "smb/helper_processes.hpp"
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

// A row of this process's TCP table (the namespace is the suite's own, so the servers' ends are the
// only other ones, and they are told apart by their local port).
struct TcpRow {
    std::string state; // "01" established, "0A" listening
    unsigned long local_port = 0, remote_port = 0;
    unsigned long receive_queue = 0; // of a listening socket: connections not yet taken up
};

std::vector<TcpRow> tcp_table() {
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    std::vector<TcpRow> rows;
    auto port_of = [](const std::string& address) {
        return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
    };
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        rows.push_back({state, port_of(local), port_of(remote), port_of(queues)});
    }
    return rows;
}

// This process's open TCP connections to a local port.
int connections_to(std::uint16_t port) {
    return static_cast<int>(std::ranges::count_if(
        tcp_table(), [&](const TcpRow& row) { return row.state == "01" && row.remote_port == port; }));
}

// The connections made to a server's port that it has not taken up: a frozen server takes none, so
// every connect made to it since it froze stays counted, ended or not.
unsigned long connects_waiting_at(std::uint16_t port) {
    unsigned long waiting = 0;
    for (const auto& row : tcp_table())
        if (row.state == "0A" && row.local_port == port)
            waiting += row.receive_queue;
    return waiting;
}

// Waits until the request holds a connection to the port, or has ended without one. The request's own
// deadline bounds the wait, so a loaded machine, slow to start a helper, cannot end it early.
template <typename Answer> bool reaches_server(std::uint16_t port, std::future<Answer>& request) {
    while (connections_to(port) == 0)
        if (request.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
            return connections_to(port) > 0;
    return true;
}

// Reads a whole file through its own client in steps, as the proxy does.
std::expected<std::string, std::string> read_through_own_client(const SambaPeer& peer,
                                                                const std::string& path) {
    auto client = connect_smb({"127.0.0.1", "media", SambaPeer::user, SambaPeer::password, peer.port()},
                              testing::suite_helpers());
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

    // An app beside the fixture's, with its proxy started, for a test to close; no base when the
    // proxy did not start.
    struct OwnApp {
        std::unique_ptr<testing::AppHarness> harness;
        std::uint16_t port = 0;
        std::string base;
    };
    static OwnApp app_with_proxy() {
        OwnApp own{std::make_unique<testing::AppHarness>(), free_port(), ""};
        setenv("SMB_PROXY_PORT", std::to_string(own.port).c_str(), 1);
        auto started = own.harness->call("start_smb_proxy");
        EXPECT_TRUE(started.ok) << started.payload.dump();
        if (started.ok)
            own.base = testing::proxy_base_path(started.payload.get<std::string>());
        return own;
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

// A client of a frozen server let go (its login forgotten) holds up nothing: the new-share check of
// another share answers, and its helper is killed once the call it still has in flight gives up.
TEST_F(ParallelSharesTest, AClientOfAFrozenShareLetGoHoldsUpNoOtherShare) {
    ASSERT_TRUE(
        harness.call("register_smb_credentials", login_of("asleep", sleeper(), SambaPeer::password)).ok);
    ASSERT_EQ(testing::request(port, "GET", base + "/smb/asleep/asleep-0.flac").status, 200);
    sleeper().freeze();
    ASSERT_EQ(testing::helpers_connected_to(sleeper().port()).size(), 1u);
    ASSERT_TRUE(harness.call("forget_smb_credentials", {{"libraryId", "asleep"}}).ok);

    auto check = harness.call("check_smb_connectivity",
                              {{"host", "127.0.0.1"}, {"share", "guest"}, {"port", samba().port()}});
    EXPECT_EQ(check.payload.dump(), R"({"status":"ok","code":null,"access":"anonymous"})");
    // The helper goes once the close of the answered file, still waiting on the server, gives up.
    for (int i = 0; i < 3000 && !testing::helpers_connected_to(sleeper().port()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testing::helpers_connected_to(sleeper().port()), std::vector<pid_t>{})
        << "the forgotten client's helper still holds its connection";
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
    auto doomed = app_with_proxy();
    ASSERT_FALSE(doomed.base.empty());
    ASSERT_TRUE(
        doomed.harness->call("register_smb_credentials", login_of("doomed", sleeper(), SambaPeer::password))
            .ok);

    sleeper().freeze();
    auto request = std::async(std::launch::async, [&] {
        return testing::request(doomed.port, "GET", doomed.base + "/smb/doomed/asleep-0.flac");
    });
    // The connect is under way once the proxy holds a connection to the frozen server.
    ASSERT_TRUE(reaches_server(sleeper().port(), request)) << "the request ended without reaching the server";

    // The server wakes up a moment later, while the app is going or after.
    auto thaw = std::async(std::launch::async, [] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        sleeper().thaw();
    });
    doomed.harness.reset();
    EXPECT_EQ(connections_to(sleeper().port()), 0) << "the gone app's connect still runs";
    thaw.wait();
    EXPECT_EQ(request.get().status, 0) << "the gone app answered";
    // The late answer came and went without harm: this app still serves.
    auto awake = testing::request(port, "GET", base + "/smb/doomed/asleep-0.flac");
    EXPECT_EQ(awake.status, 404);
    ASSERT_TRUE(harness.call("register_smb_credentials", login_of("awake", samba(), SambaPeer::password)).ok);
    EXPECT_EQ(testing::request(port, "GET", base + "/smb/awake/awake-3.flac").status, 200);
}

// A share frozen for good, in the middle of its library's use: a request of it fails at its
// deadline while another library streams and a check answers, and an app closed with a request of
// it still in flight goes at once, holding no connection to the frozen server.
TEST_F(ParallelSharesTest, AShareFrozenForGoodCostsOneDeadlineAndHoldsUpNoExit) {
    auto app = app_with_proxy();
    ASSERT_FALSE(app.base.empty());
    ASSERT_TRUE(
        app.harness->call("register_smb_credentials", login_of("asleep", sleeper(), SambaPeer::password)).ok);
    ASSERT_TRUE(
        app.harness->call("register_smb_credentials", login_of("awake", samba(), SambaPeer::password)).ok);
    ASSERT_EQ(testing::request(app.port, "GET", app.base + "/smb/asleep/asleep-0.flac").status, 200);

    sleeper().freeze();
    auto frozen = std::async(std::launch::async, [&] {
        return testing::request(app.port, "GET", app.base + "/smb/asleep/asleep-1.flac");
    });
    auto awake = testing::request(app.port, "GET", app.base + "/smb/awake/awake-2.flac");
    EXPECT_EQ(awake.status, 200);
    EXPECT_TRUE(awake.body == patterned(file_size, 2));
    auto check = app.harness->call("check_smb_connectivity",
                                   {{"host", "127.0.0.1"}, {"share", "guest"}, {"port", samba().port()}});
    EXPECT_EQ(check.payload.dump(), R"({"status":"ok","code":null,"access":"anonymous"})");
    auto failed = frozen.get();
    EXPECT_EQ(failed.status, 404);
    EXPECT_EQ(failed.body, "File not found: Connection timed out");

    // Another request of the frozen library is under way (a new helper, connecting) as the app goes.
    auto in_flight = std::async(std::launch::async, [&] {
        return testing::request(app.port, "GET", app.base + "/smb/asleep/asleep-2.flac");
    });
    ASSERT_TRUE(reaches_server(sleeper().port(), in_flight))
        << "the request ended without reaching the server";
    auto closing = std::chrono::steady_clock::now();
    app.harness.reset();
    auto closed_after = std::chrono::steady_clock::now() - closing;
    // An exit that waited for the server would have taken the rest of a request's 10 s at least.
    EXPECT_LT(closed_after, std::chrono::seconds(2));
    EXPECT_EQ(connections_to(sleeper().port()), 0) << "the closed app still talks to the frozen server";
    EXPECT_EQ(testing::helper_children(), std::vector<pid_t>{}) << "helpers outlived their app";
    EXPECT_EQ(in_flight.get().status, 0) << "the closed app answered";
}

// Requests of a library sent at once to a share frozen before its first connect: the connect
// that times out fails those queued behind it too, so all of them cost one deadline, and the
// library connects anew once the server answers again.
TEST_F(ParallelSharesTest, RequestsQueuedBehindATimedOutConnectFailWithIt) {
    ASSERT_TRUE(
        harness.call("register_smb_credentials", login_of("asleep", sleeper(), SambaPeer::password)).ok);
    sleeper().freeze();
    auto before = connects_waiting_at(sleeper().port());
    std::vector<std::future<std::pair<testing::RawAnswer, unsigned long>>> queued;
    for (int i = 0; i < 3; ++i)
        queued.push_back(std::async(std::launch::async, [&, i] {
            auto answer =
                testing::request(port, "GET", base + "/smb/asleep/asleep-" + std::to_string(i) + ".flac");
            return std::pair(answer, connects_waiting_at(sleeper().port()) - before);
        }));
    // The connects the frozen server had met when the first of the requests failed: those of the
    // connect that timed out.
    auto first_failed = std::numeric_limits<unsigned long>::max();
    for (auto& request : queued) {
        auto [failed, connects] = request.get();
        EXPECT_EQ(failed.status, 500);
        EXPECT_EQ(failed.body, "SMB connect failed: Connection timed out");
        first_failed = std::min(first_failed, connects);
    }
    EXPECT_GT(first_failed, 0u) << "the requests failed before they reached the server";
    EXPECT_EQ(connects_waiting_at(sleeper().port()) - before, first_failed)
        << "a queued request tried the frozen server again";
    sleeper().thaw();
    auto next = testing::request(port, "GET", base + "/smb/asleep/asleep-3.flac");
    EXPECT_EQ(next.status, 200) << next.body;
    EXPECT_TRUE(next.body == patterned(file_size, 13));
}

// A library's login registered anew, to another server, while its connect to the old one times
// out: a request that carries the new login is not failed with the old server's time-out.
TEST_F(ParallelSharesTest, ARequestWithANewLoginIsNotFailedByTheOldLoginsTimeOut) {
    ASSERT_TRUE(
        harness.call("register_smb_credentials", login_of("moved", sleeper(), SambaPeer::password)).ok);
    sleeper().freeze();
    auto before = connects_waiting_at(sleeper().port());
    auto old_login = std::async(
        std::launch::async, [&] { return testing::request(port, "GET", base + "/smb/moved/asleep-0.flac"); });
    while (connects_waiting_at(sleeper().port()) == before)
        ASSERT_NE(old_login.wait_for(std::chrono::milliseconds(10)), std::future_status::ready)
            << "the old login's request ended before it reached its server";
    ASSERT_TRUE(harness.call("register_smb_credentials", login_of("moved", samba(), SambaPeer::password)).ok);
    auto new_login = testing::request(port, "GET", base + "/smb/moved/awake-1.flac");
    EXPECT_EQ(new_login.status, 200) << new_login.body;
    EXPECT_TRUE(new_login.body == patterned(file_size, 1));
    auto failed = old_login.get();
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "SMB connect failed: Connection timed out");
}

// A helper killed in the middle of a stream cuts that answer short, as a lost connection does; the
// library's next request is served whole by a new helper.
TEST_F(ParallelSharesTest, AHelperKilledMidStreamCutsThatAnswerOnly) {
    ASSERT_TRUE(
        harness.call("register_smb_credentials", login_of("asleep", sleeper(), SambaPeer::password)).ok);
    testing::RawConnection stream(port);
    stream.send("GET " + base + "/smb/asleep/long.flac HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(stream.read_until("\r\n\r\n"));
    auto helpers = testing::helpers_connected_to(sleeper().port());
    ASSERT_EQ(helpers.size(), 1u);
    kill(helpers[0], SIGKILL);
    stream.read_to_end(std::chrono::seconds(30));
    auto cut = testing::parse_answer(stream.received());
    EXPECT_EQ(cut.status, 200);
    EXPECT_LT(cut.body.size(), long_size) << "the answer went on after its helper was killed";

    auto next = testing::request(port, "GET", base + "/smb/asleep/long.flac");
    EXPECT_EQ(next.status, 200);
    EXPECT_TRUE(next.body == patterned(long_size, 20)) << next.body.size() << " bytes";
}

// A helper that crashes (as a fault in the SMB library would make it) takes neither the app nor the
// other libraries with it: their helpers serve on, and the crashed library gets a new one.
TEST_F(ParallelSharesTest, AHelperThatCrashesLeavesTheAppAndTheOtherLibrariesRunning) {
    ASSERT_TRUE(harness.call("register_smb_credentials", login_of("awake", samba(), SambaPeer::password)).ok);
    ASSERT_TRUE(
        harness.call("register_smb_credentials", login_of("asleep", sleeper(), SambaPeer::password)).ok);
    ASSERT_EQ(testing::request(port, "GET", base + "/smb/awake/awake-0.flac").status, 200);
    ASSERT_EQ(testing::request(port, "GET", base + "/smb/asleep/asleep-0.flac").status, 200);
    auto awake_helpers = testing::helpers_connected_to(samba().port());
    auto crashing = testing::helpers_connected_to(sleeper().port());
    ASSERT_EQ(crashing.size(), 1u);
    kill(crashing[0], SIGSEGV);
    for (int i = 0; i < 500 && !testing::helpers_connected_to(sleeper().port()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    EXPECT_EQ(testing::request(port, "GET", base + "/health").body, "ok");
    auto awake = testing::request(port, "GET", base + "/smb/awake/awake-1.flac");
    EXPECT_EQ(awake.status, 200);
    EXPECT_TRUE(awake.body == patterned(file_size, 1));
    EXPECT_EQ(testing::helpers_connected_to(samba().port()), awake_helpers)
        << "the other library's helper changed";
    auto again = testing::request(port, "GET", base + "/smb/asleep/asleep-3.flac");
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_TRUE(again.body == patterned(file_size, 13));
}

// The first requests of many libraries of two servers, all at once: each library's first login in
// a helper of its own, every one of them served.
TEST_F(ParallelSharesTest, FirstLoginsOfManyLibrariesAtOnceAllGoThrough) {
    constexpr int libraries = 8;
    for (int i = 0; i < libraries; ++i) {
        const auto& peer = i % 2 ? sleeper() : samba();
        ASSERT_TRUE(harness
                        .call("register_smb_credentials",
                              login_of("first-" + std::to_string(i), peer, SambaPeer::password))
                        .ok);
    }
    std::barrier start(libraries);
    std::vector<std::future<testing::RawAnswer>> firsts;
    for (int i = 0; i < libraries; ++i)
        firsts.push_back(std::async(std::launch::async, [&, i] {
            start.arrive_and_wait();
            auto name = (i % 2 ? "asleep-" : "awake-") + std::to_string(i % 4) + ".flac";
            return testing::request(port, "GET", base + "/smb/first-" + std::to_string(i) + "/" + name);
        }));
    for (int i = 0; i < libraries; ++i) {
        auto answer = firsts[static_cast<std::size_t>(i)].get();
        EXPECT_EQ(answer.status, 200) << i << ": " << answer.body.substr(0, 200);
        EXPECT_TRUE(answer.body == patterned(file_size, (i % 2 ? 10 : 0) + i % 4)) << i;
    }
}

// The app's own process loads no Samba library, however much SMB work it has done.
TEST_F(ParallelSharesTest, TheAppsOwnProcessHoldsNoSambaLibrary) {
    ASSERT_TRUE(harness.call("register_smb_credentials", login_of("awake", samba(), SambaPeer::password)).ok);
    ASSERT_EQ(testing::request(port, "GET", base + "/smb/awake/awake-0.flac").status, 200);
    auto check = harness.call("check_smb_connectivity",
                              {{"host", "127.0.0.1"}, {"share", "guest"}, {"port", samba().port()}});
    ASSERT_EQ(check.payload["status"], "ok");
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        EXPECT_EQ(line.find("libsmbclient"), std::string::npos) << line;
        EXPECT_EQ(line.find("/samba/"), std::string::npos) << line;
    }
}

} // namespace
} // namespace halvix::commands::smb
