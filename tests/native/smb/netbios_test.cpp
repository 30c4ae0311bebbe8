// A share known by a NetBIOS name only: the system resolver does not know it, the SMB client finds
// it by broadcast (nmbd announces it from the other end of the suite's veth pair). It is checked,
// scanned and streamed like any other, by many clients at once; a name that nobody announces is
// unreachable.
#include <gtest/gtest.h>

#include <netdb.h>

#include <future>

#include "app_harness.hpp"
#include "commands/smb/smb_scan.hpp"
#include "http/raw_client.hpp"
#include "smb/free_port.hpp"
#include "smb/helper_processes.hpp"
#include "smb/proxy_base.hpp"
#include "smb/samba_peer.hpp"

namespace halvix::commands::smb {
namespace {

using testing::free_port;
using testing::SambaPeer;

constexpr const char* nas_name = "DISKSTATION";

class NetbiosShareTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(std::system("ip addr add 192.168.77.3/24 dev hx1"), 0);
        nas = new SambaPeer({.name = "netbios", .address = "192.168.77.3", .netbios_name = nas_name});
        nas->put("media", "Album/01.flac", "netbios bytes");
    }
    static void TearDownTestSuite() {
        delete nas;
        std::system("ip addr del 192.168.77.3/24 dev hx1");
    }

    json login() const {
        return {{"host", nas_name},
                {"share", "media"},
                {"port", nas->port()},
                {"username", SambaPeer::user},
                {"password", SambaPeer::password}};
    }

    // The check's answer, tried again for a while: nmbd registers its name a moment after it starts.
    json check_once_announced() {
        json check;
        for (int attempt = 0; attempt < 20; ++attempt) {
            check = harness.call("check_smb_connectivity", login()).payload;
            if (check["status"] == "ok")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return check;
    }

    // One library file through a proxy started for it; a proxy that does not start fails the test.
    auto stream_through_proxy(const std::string& library_file) {
        auto port = free_port();
        setenv("SMB_PROXY_PORT", std::to_string(port).c_str(), 1);
        auto started = harness.call("start_smb_proxy");
        EXPECT_TRUE(started.ok) << started.payload.dump();
        auto base = testing::proxy_base_path(started.payload.get<std::string>());
        auto streamed = testing::request(port, "GET", base + "/smb/" + library_file);
        harness.call("stop_smb_proxy");
        return streamed;
    }

    static inline SambaPeer* nas = nullptr;
    testing::AppHarness harness;
};

TEST_F(NetbiosShareTest, IsCheckedScannedAndStreamed) {
    addrinfo* found = nullptr;
    ASSERT_NE(getaddrinfo(nas_name, nullptr, nullptr, &found), 0) << "the system resolver knows the name";

    EXPECT_EQ(check_once_announced().dump(), R"({"status":"ok","code":null,"access":"authenticated"})");

    auto args = login();
    args["libraryId"] = "nas";
    auto scan = harness.call("scan_smb_share", args);
    ASSERT_TRUE(scan.ok) << scan.payload.dump();
    EXPECT_EQ(scan.payload["folders"][0]["id"], "smb://DISKSTATION/media/Album");

    auto streamed = stream_through_proxy("nas/Album/01.flac");
    EXPECT_EQ(streamed.status, 200);
    EXPECT_EQ(streamed.body, "netbios bytes");
}

// Threads that connect by the name at once, each with clients of its own, over and over, beside
// one whose look-up of a name that nobody announces goes out meanwhile. Each round starts with an
// empty name cache, so every client looks the name up at the same time; each reads the file whole.
TEST_F(NetbiosShareTest, ParallelConnectsByTheNameAllSucceed) {
    ASSERT_EQ(check_once_announced()["status"], "ok");
    auto flush_cache = "net cache flush -s " + std::string(std::getenv("HOME")) + "/.smb/smb.conf";
    auto read_by = [](const char* name) -> std::string {
        auto client = connect_smb({name, "media", SambaPeer::user, SambaPeer::password, nas->port()},
                                  testing::suite_helpers());
        if (!client)
            return client.error().message;
        auto file = (*client)->open_file("Album/01.flac");
        if (!file)
            return file.error();
        std::vector<std::uint8_t> buffer(64);
        auto count = (*file)->read_at(0, buffer);
        if (!count)
            return count.error();
        return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*count));
    };
    for (int round = 0; round < 6; ++round) {
        ASSERT_EQ(std::system(flush_cache.c_str()), 0);
        auto unknown = std::async(std::launch::async, read_by, "NOBODYSNAS");
        std::vector<std::future<std::string>> workers;
        for (int t = 0; t < 8; ++t)
            workers.push_back(std::async(std::launch::async, read_by, nas_name));
        for (auto& worker : workers)
            EXPECT_EQ(worker.get(), "netbios bytes") << "round " << round;
        EXPECT_EQ(unknown.get(), "SMB connect failed: Failed to resolve NOBODYSNAS") << "round " << round;
    }
}

// A name that neither the system resolver nor the SMB client's broadcast finds: the check calls the
// address unreachable, and the scan and the stream fail with a text that names the host.
TEST_F(NetbiosShareTest, ANameNobodyResolvesIsUnreachable) {
    constexpr const char* ghost = "NOBODYSNAS";
    auto login = [&] {
        auto args = this->login();
        args["host"] = ghost;
        return args;
    };
    auto check = harness.call("check_smb_connectivity", login());
    EXPECT_EQ(check.payload.dump(), R"({"status":"error","code":"network_unreachable","access":null})");

    auto args = login();
    args["libraryId"] = "ghost";
    auto scan = harness.call("scan_smb_share", args);
    EXPECT_FALSE(scan.ok);
    EXPECT_EQ(scan.payload["message"], "SMB connect failed: Failed to resolve NOBODYSNAS");

    ASSERT_TRUE(harness.call("register_smb_credentials", args).ok);
    auto streamed = stream_through_proxy("ghost/Album/01.flac");
    EXPECT_EQ(streamed.status, 500);
    EXPECT_EQ(streamed.body, "SMB connect failed: Failed to resolve NOBODYSNAS");
}

} // namespace
} // namespace halvix::commands::smb
