// Level filtering per target and the size rule of the log file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "logging.hpp"

namespace halvix {
namespace {

namespace fs = std::filesystem;
using framework::Level;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test runs going on side by side out of each
        // other's folder.
        dir = fs::temp_directory_path() / ("halvix-log-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can be reused, so whatever an earlier run left under this name is cleared
        // before the test starts.
        fs::remove_all(dir);
        settings = log_settings(dir / "logs");
        settings.to_stdout = false;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    framework::LogSettings settings;
};

TEST_F(LogFile, HoldsInfoAndAboveAndTheChattyTargetsOnlyFromWarn) {
    framework::Logger logger(settings);
    logger.write(Level::info, log_target::host, "kept info");
    logger.write(Level::debug, log_target::host, "dropped debug");
    logger.write(Level::trace, log_target::page, "dropped trace");
    // Each of the five targets loses its info line and keeps its warning, which gives the five
    // WARN lines expected below.
    for (auto target : {log_target::http_connection, log_target::http_client, log_target::smb_client,
                        log_target::smb_auth, log_target::dbus}) {
        logger.write(Level::info, target, "dropped info");
        logger.write(Level::warn, target, "kept warn");
    }
    // Comparing leading characters alone would catch this name under a quieter smb target; its
    // info line has to survive.
    logger.write(Level::info, "smb::clientele", "prefix match is by target path");
    std::string expected = "Halvix | [INFO] kept info\n";
    for (int i = 0; i < 5; ++i)
        expected += "Halvix | [WARN] kept warn\n";
    expected += "Halvix | [INFO] prefix match is by target path\n";
    // The logger is still alive here, so a line must have reached the file by the time write
    // returns.
    EXPECT_EQ(read(*settings.file), expected);
}

TEST_F(LogFile, StartsAfreshInsteadOfPassingTheLimit) {
    fs::create_directories(settings.file->parent_path());
    // One byte over the limit of 40,000. The unnamed stream closes at the end of the statement, so
    // the bytes are in the file before the logger starts.
    std::ofstream(*settings.file) << std::string(40'001, 'x');
    framework::Logger logger(settings);
    logger.write(Level::info, log_target::host, "first");
    EXPECT_EQ(read(*settings.file), "Halvix | [INFO] first\n");

    // Fill up to exactly the limit: a line that fits stays, the next one starts a new file.
    std::string line = "Halvix | [INFO] first\n";
    // "first" took 22 bytes and an empty message takes 17, so the filler is 39,961 bytes and the
    // file ends at 22 + 17 + 39,961 = 40,000.
    std::string filler(40'000 - line.size() - std::string("Halvix | [INFO] \n").size(), 'y');
    logger.write(Level::info, log_target::host, filler);
    EXPECT_EQ(fs::file_size(*settings.file), 40'000u);
    logger.write(Level::info, log_target::host, "next");
    EXPECT_EQ(read(*settings.file), "Halvix | [INFO] next\n");
}

} // namespace
} // namespace halvix
