// The native error record's serialised form and the log line format.
#include <gtest/gtest.h>

#include "error.hpp"
#include "logging.hpp"

namespace halvix {
namespace {

// The text of the dump is compared, not the JSON value, so that a change in field order fails too.
TEST(AppError, SerialisesItsThreeFieldsInOrder) {
    AppError error("Share not found", "smb_scan");
    json out = error;
    EXPECT_EQ(out.dump(), R"({"message":"Share not found","source":"halvix-native","context":"smb_scan"})");
    EXPECT_EQ(error.display(), "Share not found");

    AppError empty("", "smb_scan");
    EXPECT_EQ(empty.display(), "");
    // An empty message is still written as a field; the record keeps its three members.
    EXPECT_EQ(json(empty).size(), 3u);
}

// A plain text becomes a bare JSON string and an AppError becomes an object, so a receiver can
// tell them apart by type. message() gives the text in either case.
TEST(CommandError, KeepsPlainTextsPlain) {
    EXPECT_EQ(CommandError("Seek failed: x").to_json(), json("Seek failed: x"));
    CommandError structured(AppError("m", "smb_scan"));
    EXPECT_TRUE(structured.is_app_error());
    EXPECT_EQ(structured.message(), "m");
    EXPECT_EQ(structured.to_json()["context"], "smb_scan");
}

TEST(FormatLogLine, WritesLevelInCapitalsAndTheMessageUnchanged) {
    struct Case {
        framework::Level level;
        std::string message, line;
    };
    for (const auto& c : std::vector<Case>{
             {framework::Level::warn, "x", "Halvix | [WARN] x"},
             {framework::Level::error, "two\nlines", "Halvix | [ERROR] two\nlines"},
             {framework::Level::info, "", "Halvix | [INFO] "},
             {framework::Level::trace, "t", "Halvix | [TRACE] t"},
             {framework::Level::debug, "d", "Halvix | [DEBUG] d"},
         }) {
        std::string written;
        // The formatter hands its text to a callback, possibly in pieces, so the test joins them
        // before comparing. The second field, "any", must not show up in the line.
        format_log_line([&](std::string_view s) { written += s; }, c.message, {c.level, "any"});
        EXPECT_EQ(written, c.line);
    }
}

} // namespace
} // namespace halvix
