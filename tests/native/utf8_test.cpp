// UTF-8 validation and the lossy decoding of system byte strings.
#include <gtest/gtest.h>

#include "utf8.hpp"

namespace halvix::utf8 {
namespace {

TEST(Utf8, ValidatesAndReplacesEachIllFormedSubsequenceOnce) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes, lossy;
    };
    for (const auto& c : std::vector<Case>{
             {"", ""},
             {"plain ascii", "plain ascii"},
             {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
             {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}, // U+10FFFF, the last code point
             {"caf\xE9", "caf" + r},                   // Latin-1 byte
             {"\xC0\xAF", r + r},                      // overlong lead bytes are never valid
             {"\xE0\x80\xAF", r + r + r},              // overlong three-byte form
             {"\xED\xA0\x80", r + r + r},              // surrogate
             {"\xF4\x90\x80\x80", r + r + r + r},      // above U+10FFFF
             {"\xE2\x82", r},                          // truncated at the end
             {"\xF0\x9F\x8E"
              "A",
              r + "A"}, // truncated before an ASCII byte
             {"\x80"
              "a\xFF",
              r + "a" + r}, // stray continuation and invalid byte
         }) {
        EXPECT_EQ(lossy(c.bytes), c.lossy) << c.bytes;
        EXPECT_EQ(is_valid(c.bytes), c.bytes == c.lossy) << c.bytes;
        EXPECT_TRUE(is_valid(lossy(c.bytes))) << c.bytes;
    }
}

} // namespace
} // namespace halvix::utf8
