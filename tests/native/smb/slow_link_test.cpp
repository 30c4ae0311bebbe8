// A live but slow link to the server (weak Wi-Fi, a VPN to home): what the server sends is held to a
// few Mbit/s in the suite's namespace, and the silence that a request waits out is made short. A
// track whose download takes several of those silences comes whole through the proxy, and a folder
// whose listing takes longer than one of them is scanned whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app_harness.hpp"
#include "commands/smb/smb_pool.hpp"
#include "http/raw_client.hpp"
#include "smb/free_port.hpp"
#include "smb/proxy_base.hpp"
#include "smb/samba_peer.hpp"

namespace halvix::commands::smb {
namespace {

using namespace std::chrono_literals;
using testing::SambaPeer;

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// What leaves the server's port goes at the rate, for as long as the link lives; the rest of the
// loopback traffic is not held back.
class SlowLink {
public:
    SlowLink(std::uint16_t server_port, const std::string& rate) {
        shell("tc qdisc add dev lo root handle 1: htb default 10 && "
              "tc class add dev lo parent 1: classid 1:10 htb rate 10gbit && "
              "tc class add dev lo parent 1: classid 1:20 htb rate " +
              rate + " ceil " + rate +
              " && tc filter add dev lo protocol ip parent 1: prio 1 u32 match ip sport " +
              std::to_string(server_port) + " 0xffff flowid 1:20");
    }
    ~SlowLink() { std::system("tc qdisc del dev lo root"); }

private:
    static void shell(const std::string& command) {
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }
};

// 4 Mbit/s, and a silence of 2 s: the track's 4 MiB take some 9 s, and the folder's 12,000 entries
// (some 1.6 MB of listing) more than 3 s.
constexpr const char* rate = "4mbit";
constexpr auto short_silence = 2s;
constexpr std::size_t track_size = 4 << 20;
constexpr int folder_entries = 12000;

TEST(SlowLink, ALongTrackAndALongListingComeWholeThroughASlowLink) {
    SambaPeer peer(SambaPeer::Options{.name = "slow"});
    auto track = patterned(track_size);
    peer.put("media", "long.flac", track);
    auto folder = peer.share_dir("media") / "many";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < folder_entries; ++i)
        std::ofstream(folder / ("track-" + std::to_string(100000 + i) + ".flac"));
    peer.put("media", "many/last.flac", "x");

    testing::AppHarness harness;
    auto& helpers = *SmbPool::of(harness.app->runtime().io()).helpers();
    auto settings = helpers.settings();
    settings.silence = short_silence;
    helpers.configure(settings);
    auto port = testing::free_port();
    setenv("SMB_PROXY_PORT", std::to_string(port).c_str(), 1);
    auto started = harness.call("start_smb_proxy");
    ASSERT_TRUE(started.ok) << started.payload.dump();
    auto base = testing::proxy_base_path(started.payload.get<std::string>());
    json login = {{"libraryId", "slow"}, {"host", "127.0.0.1"},         {"port", peer.port()},
                  {"share", "media"},    {"username", SambaPeer::user}, {"password", SambaPeer::password}};
    ASSERT_TRUE(harness.call("register_smb_credentials", login).ok);

    SlowLink link(peer.port(), rate);
    testing::RawConnection download(port);
    download.send("GET " + base + "/smb/slow/long.flac HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(download.read_to_end(120s).ends_cleanly);
    auto answer = testing::parse_answer(download.received());
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body == track) << answer.body.size() << " of " << track_size << " bytes";

    auto scan = harness.call("scan_smb_share", login);
    ASSERT_TRUE(scan.ok) << scan.payload.dump();
    std::size_t items = 0;
    for (const auto& scanned : scan.payload["folders"])
        if (scanned["path"] == "many")
            items = scanned["items"].size();
    EXPECT_EQ(items, folder_entries + 1u);
    harness.call("stop_smb_proxy");
}

} // namespace
} // namespace halvix::commands::smb
