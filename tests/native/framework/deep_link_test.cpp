// The URL-scheme service's pure parts: which launch arguments are deep links, and the desktop
// entry that registers the scheme.
#include "framework/plugins/deep_link.hpp"

#include <gtest/gtest.h>

namespace halvix::framework::plugins {
namespace {

// The first argument is skipped even when it looks like a link itself, as the third case shows.
TEST(SchemeUrls, PicksTheConfiguredSchemesAfterTheProgramPath) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> urls;
    };
    for (const auto& c : std::vector<Case>{
             {{"/usr/bin/halvix", "halvix://import?src=x"}, {"halvix://import?src=x"}},
             {{"/usr/bin/halvix"}, {}},
             {{"halvix://program-path-is-not-an-argument"}, {}},
             {{"/usr/bin/halvix", "--demo", "song.flac", "https://example.com"}, {}},
             {{"/usr/bin/halvix", "HALVIX://Import", "other:x", "halvix:y"}, {"HALVIX://Import", "halvix:y"}},
         })
        EXPECT_EQ(scheme_urls(c.args, {"halvix"}), c.urls);
}

TEST(DesktopEntry, QuotesTheProgramPathAndNamesTheScheme) {
    struct Case {
        const char* program;
        const char* exec;
    };
    // Two layers of escaping meet in the last case. Quoting puts a backslash before a quote,
    // dollar, backtick or backslash, and the entry's string format then doubles each backslash. So
    // a quote ends up behind two backslashes, and one backslash becomes four. A percent sign is
    // doubled because a single one starts a field code such as %u.
    for (const auto& c : std::vector<Case>{
             {"/opt/halvix/halvix", R"("/opt/halvix/halvix" %u)"},
             {"/opt/my apps/halvix", R"("/opt/my apps/halvix" %u)"},
             {"/opt/100%/halvix", R"("/opt/100%%/halvix" %u)"},
             {R"(/opt/a"b$c`d\e/halvix)", R"("/opt/a\\"b\\$c\\`d\\\\e/halvix" %u)"},
         })
        EXPECT_EQ(desktop_exec(c.program), c.exec) << c.program;
    auto entry = desktop_entry("Halvix", "/opt/halvix/halvix", {"halvix"});
    // The line end in the searched text pins the end of the value, so a further scheme or argument
    // would fail the check. The order of the keys is left open.
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/halvix;\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/opt/halvix/halvix\" %u\n"), std::string::npos);
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n"));
}

TEST(ValidScheme, AcceptsSchemeTokensOnly) {
    for (const char* ok : {"halvix", "a+b.c-d", "x1"})
        EXPECT_TRUE(valid_scheme(ok)) << ok;
    // Covers an empty name, a leading digit or hyphen, and characters outside letters, digits,
    // plus, dot and hyphen. A semicolon would also split the list in the entry's MimeType line.
    for (const char* bad : {"", "1x", "x y", "x;rm", "x/y", "--help"})
        EXPECT_FALSE(valid_scheme(bad)) << bad;
}

} // namespace
} // namespace halvix::framework::plugins
