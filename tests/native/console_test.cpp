// Lines printed by several threads at once reach standard output whole and in one piece each.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console.hpp"

namespace halvix {
namespace {

TEST(Console, LinesFromManyThreadsArriveWhole) {
    constexpr int threads = 8, lines_each = 300;
    // Longer than a pipe's atomic write and than stdio's buffer, so a split line would show.
    auto line_of = [](int thread, int n) {
        return "AUDIO | Fetch | " + std::to_string(thread) + "/" + std::to_string(n) + " " +
               std::string(5000 + n, static_cast<char>('a' + thread));
    };
    ::testing::internal::CaptureStdout();
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([&, t] {
                for (int n = 0; n < lines_each; ++n)
                    console::print_line(line_of(t, n));
            });
    }
    std::istringstream out(::testing::internal::GetCapturedStdout());
    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t)
        for (int n = 0; n < lines_each; ++n)
            expected.insert(line_of(t, n));
    std::set<std::string> seen;
    for (std::string line; std::getline(out, line);)
        EXPECT_TRUE(expected.contains(line) && seen.insert(line).second) << line.substr(0, 40);
    EXPECT_TRUE(seen == expected);
}

} // namespace
} // namespace halvix
