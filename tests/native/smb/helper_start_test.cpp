// Where the app finds its SMB helper, and what a user is told when none could be started. The
// helper is handed every share's password, so it is taken from beside the app's executable and
// from nowhere else; a helper that could not start says so, not that the server is unreachable.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "app_harness.hpp"
#include "command_output.hpp"
#include "commands/smb/smb_client.hpp"
#include "smb/helper_processes.hpp"
#include "smb/peer.hpp"

namespace halvix::commands::smb {
namespace {

using testing::samba;
using testing::SambaPeer;

// A copy of this test executable in a folder of its own, with no helper beside it, runs the
// disabled test below: the copy's check of a good share must fail with the start's failure.
TEST(HelperStart, AnAppWithNoHelperBesideItStartsNone) {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    auto folder = self.parent_path() / ("lone-app-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto copy = folder / self.filename();
    std::filesystem::create_hard_link(self, copy);
    auto outcome = testing::run_command(copy.string() +
                                        " --gtest_also_run_disabled_tests"
                                        " --gtest_filter=HelperStart.DISABLED_CopyWithNoHelperBesideIt 2>&1");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("[  PASSED  ] 1 test"), std::string::npos) << outcome.output;
}

// Run only by the test above, from its copy.
TEST(HelperStart, DISABLED_CopyWithNoHelperBesideIt) {
    auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "halvix-smb-helper";
    testing::AppHarness harness;
    auto check = harness.call("check_smb_connectivity",
                              {{"host", "127.0.0.1"}, {"share", "guest"}, {"port", samba().port()}});
    EXPECT_FALSE(check.ok) << check.payload.dump();
    EXPECT_EQ(check.payload["message"],
              "The SMB helper could not be started: " + beside.string() + ": No such file or directory");
}

// Every descriptor but the four that the start itself makes is taken, so the helper's process
// finds none left to set up its own with.
class DescriptorsRunOut {
public:
    DescriptorsRunOut() {
        getrlimit(RLIMIT_NOFILE, &limit_);
        rlimit lower = limit_;
        lower.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &lower);
        for (int fd; (fd = dup(STDIN_FILENO)) >= 0;)
            taken_.push_back(fd);
        for (int i = 0; i < 4; ++i) {
            ::close(taken_.back());
            taken_.pop_back();
        }
    }
    ~DescriptorsRunOut() {
        for (int fd : taken_)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &limit_);
    }

private:
    rlimit limit_{};
    std::vector<int> taken_;
};

TEST(HelperStart, AHelperThatRanOutOfDescriptorsSaysItCouldNotStart) {
    auto client = SmbClient::make(samba().port(), testing::suite_helpers());
    std::expected<void, std::string> connected;
    {
        DescriptorsRunOut run_out;
        connected = client->connect({"127.0.0.1", "media"}, SambaPeer::user, SambaPeer::password);
    }
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error(), "The SMB helper could not be started: Too many open files");
    // Once descriptors are back, the next client's helper starts and logs in.
    auto next = SmbClient::make(samba().port(), testing::suite_helpers());
    EXPECT_TRUE(next->connect({"127.0.0.1", "media"}, SambaPeer::user, SambaPeer::password));
}

} // namespace
} // namespace halvix::commands::smb
