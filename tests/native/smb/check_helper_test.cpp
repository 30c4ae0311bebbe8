// The connectivity checks of an app run in an SMB helper kept from one check to the next, and each
// check still connects: against a real smbd of the suite's own, a wrong password, a share taken
// away, a server gone and a server that stopped answering are seen at the next check, by the same
// helper; a kept helper that ended while it waited is replaced by the next check, and so is one that
// ran its share of checks.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <future>
#include <thread>

#include "app_harness.hpp"
#include "commands/smb/check_helpers.hpp"
#include "commands/smb/smb_scan.hpp"
#include "smb/helper_processes.hpp"
#include "smb/peer.hpp"

namespace halvix::commands::smb {
namespace {

using testing::SambaPeer;

// The server that the checks ask, changed by the tests.
SambaPeer& checked() {
    static SambaPeer peer(SambaPeer::Options{.name = "checked"});
    return peer;
}

constexpr const char* authenticated = R"({"status":"ok","code":null,"access":"authenticated"})";

class CheckHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        checked();
        before = testing::helper_children();
    }

    json check(const std::string& share, const std::string& password, const SambaPeer& peer = checked()) {
        auto answer = harness.call("check_smb_connectivity", {{"host", "127.0.0.1"},
                                                              {"share", share},
                                                              {"port", peer.port()},
                                                              {"username", SambaPeer::user},
                                                              {"password", password}});
        EXPECT_TRUE(answer.ok) << answer.payload.dump();
        return answer.payload;
    }

    // The helpers that this test's app started and that still run.
    std::vector<pid_t> helpers() const {
        std::vector<pid_t> started;
        for (pid_t pid : testing::helper_children())
            if (std::ranges::find(before, pid) == before.end())
                started.push_back(pid);
        return started;
    }

    testing::AppHarness harness;
    std::vector<pid_t> before;
};

// A helper of another app, made for one connect: what the server answers a new connection now.
std::string fresh_connect(const std::string& share) {
    auto client = connect_smb({"127.0.0.1", share, SambaPeer::user, SambaPeer::password, checked().port()},
                              testing::suite_helpers());
    return client ? "connected" : client.error().message;
}

TEST_F(CheckHelperTest, ChecksRunInOneKeptHelperAndEachConnectsAnew) {
    EXPECT_EQ(check("media", SambaPeer::password).dump(), authenticated);
    auto kept = helpers();
    ASSERT_EQ(kept.size(), 1u);

    // The login of the check before, with the same user name, does not stand in for this one.
    EXPECT_EQ(check("media", "wrong").dump(),
              R"({"status":"error","code":"credentials_required","access":null})");
    EXPECT_EQ(check("media", SambaPeer::password).dump(), authenticated);
    EXPECT_EQ(helpers(), kept);

    checked().drop_share("media");
    // Once the server has read its new configuration.
    while (fresh_connect("media") == "connected")
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(check("media", SambaPeer::password).dump(),
              R"({"status":"error","code":"share_not_found","access":null})");
    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    EXPECT_EQ(helpers(), kept);

    checked().stop();
    EXPECT_EQ(check("music", SambaPeer::password).dump(),
              R"({"status":"error","code":"network_unreachable","access":null})");
    checked().start();
    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    EXPECT_EQ(helpers(), kept) << "a check started a helper of its own";
}

// A check of a server that stopped answering ends at the SMB client's time-out; a check of another
// server meanwhile answers at once, in a helper of its own; and once the server answers again,
// the next check of it is answered by a kept helper.
TEST_F(CheckHelperTest, AFrozenServersCheckEndsAtItsDeadlineAndTheNextCheckWorks) {
    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    checked().freeze();
    auto frozen = std::async(std::launch::async, [&] { return check("music", SambaPeer::password); });
    while (testing::helpers_connected_to(checked().port()).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(check("media", SambaPeer::password, testing::samba()).dump(), authenticated);
    EXPECT_EQ(frozen.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the frozen server's check ended first";
    EXPECT_EQ(frozen.get().dump(), R"({"status":"error","code":"network_unreachable","access":null})");
    auto kept = helpers();
    EXPECT_EQ(kept.size(), 2u);

    checked().thaw();
    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    auto after = helpers();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after, kept) << "a check started a helper of its own";
}

TEST_F(CheckHelperTest, AKeptHelperThatEndedIsReplacedByTheNextCheck) {
    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    auto kept = helpers();
    ASSERT_EQ(kept.size(), 1u);
    kill(kept[0], SIGKILL);
    while (!helpers().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    auto replaced = helpers();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_NE(replaced, kept);
    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    EXPECT_EQ(helpers(), replaced);
}

// The SMB library keeps a little of every check's client for the life of its process: a helper runs
// so many checks, and the next check starts another, which is kept in its turn.
TEST_F(CheckHelperTest, AHelperRunsSoManyChecksAndTheNextCheckStartsAnother) {
    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    auto first = helpers();
    ASSERT_EQ(first.size(), 1u);
    for (std::size_t i = 1; i + 1 < checks_per_helper; ++i)
        ASSERT_EQ(check("music", SambaPeer::password).dump(), authenticated) << "check " << i;
    EXPECT_EQ(helpers(), first);
    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    EXPECT_EQ(helpers(), std::vector<pid_t>{}) << "kept past its checks";

    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    auto next = helpers();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(next, first);
    EXPECT_EQ(check("music", SambaPeer::password).dump(), authenticated);
    EXPECT_EQ(helpers(), next);
}

} // namespace
} // namespace halvix::commands::smb
