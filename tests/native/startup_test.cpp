// Start-up with a data folder that cannot be made ends with the reason on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "command_output.hpp"

namespace halvix {
namespace {

namespace fs = std::filesystem;

TEST(StartUp, AnUnusableDataFolderEndsWithItsReason) {
    const fs::path base = fs::temp_directory_path() / ("halvix-startup-" + std::to_string(::getpid()));
    fs::create_directories(base);
    // A file where the data folder's parent should be: no folder can be made below it, not even by root.
    std::ofstream(base / "not-a-folder") << "x";
    const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "halvix";
    const std::string command = "ulimit -c 0; env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='" +
                                (base / "not-a-folder" / "data").string() + "' XDG_CONFIG_HOME='" +
                                (base / "config").string() + "' '" + binary.string() + "' 2>&1";
    const auto [output, status] = testing::run_command(command);
    fs::remove_all(base);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("error while running the application: the log service could not start: "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Not a directory"), std::string::npos) << output;
    EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
}

} // namespace
} // namespace halvix
