// The window-state file: what is written is read back, and a damaged file restores nothing.
#include "framework/plugins/window_state.hpp"

#include <gtest/gtest.h>

namespace halvix::framework::plugins {
namespace {

TEST(WindowStateFile, RoundTrips) {
    WindowStates states{{"main", {1000, 700, 40, 60, true}}, {"other", {500, 600, 0, 0, false}}};
    EXPECT_EQ(parse_window_states(serialize_window_states(states)), states);
}

TEST(WindowStateFile, SkipsWhatCannotBeRestored) {
    for (const char* text : {"", "not json", "[]", R"({"main": 3})", R"({"main": {"width": 0, "height": 5}})",
                             R"({"main": {"width": "800", "height": 600}})"})
        EXPECT_TRUE(parse_window_states(text).empty()) << text;
    auto partial = parse_window_states(R"({"main": {"width": 800, "height": 600}, "bad": {}})");
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial.at("main"), (WindowState{800, 600, 0, 0, false}));
}

} // namespace
} // namespace halvix::framework::plugins
