// The path service's joining and splitting.
#include "framework/plugins/path.hpp"

#include <gtest/gtest.h>

namespace halvix::framework::plugins {
namespace {

TEST(JoinPaths, JoinsAndNormalises) {
    struct Case {
        std::vector<std::string> parts;
        std::string joined;
    };
    // An absolute part discards what came before it, empty parts and a trailing slash vanish, ".."
    // removes the folder before it, and no parts at all give ".".
    for (const auto& c : std::vector<Case>{{{"/a", "b", "c.txt"}, "/a/b/c.txt"},
                                           {{"/a/", "/b"}, "/b"},
                                           {{"/a", "", "b/"}, "/a/b"},
                                           {{"/a", "../b"}, "/b"},
                                           {{"a", "./b"}, "a/b"},
                                           {{}, "."}})
        EXPECT_EQ(join_paths(c.parts), c.joined);
}

// A trailing slash does not count as a level, so "/a/b/" gives "/a". The root, an empty path and a
// bare name have no holding folder and give no value, not ".".
TEST(PathDirname, GivesTheHoldingFolder) {
    EXPECT_EQ(path_dirname("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(path_dirname("/a/b/"), "/a");
    EXPECT_EQ(path_dirname("/a"), "/");
    for (const char* none : {"/", "", "name"})
        EXPECT_FALSE(path_dirname(none)) << none;
}

} // namespace
} // namespace halvix::framework::plugins
