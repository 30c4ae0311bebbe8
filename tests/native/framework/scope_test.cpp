// Scope matching: lexical normalisation, path patterns with variables, URL patterns.
#include "framework/plugins/scope.hpp"

#include <gtest/gtest.h>

namespace halvix::framework::plugins {
namespace {

TEST(NormalizePath, ResolvesDotsAndSeparatorsWithoutTheDisk) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    // Going up from the root stays at the root: "/a/../../.." drops "a" and then has nothing left
    // to remove. A path that does not start at the root gives no value instead of being resolved
    // against the working directory.
    for (const auto& c : std::vector<Case>{{"/a/b", "/a/b"},
                                           {"/a//b/", "/a/b"},
                                           {"/a/./b/.", "/a/b"},
                                           {"/a/b/../c", "/a/c"},
                                           {"/a/../../..", "/"},
                                           {"/../etc/hostname", "/etc/hostname"},
                                           {"/", "/"},
                                           {"a/b", std::nullopt},
                                           {"", std::nullopt},
                                           {"./x", std::nullopt}})
        EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

TEST(PathPattern, MatchesGlobsAndVariablesLiterally) {
    std::map<std::string, std::string> vars{{"$APPLOCALDATA", "/home/u/.local/share/app"},
                                            {"$ODD", "/data/[x]*"}};
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    for (const auto& c : std::vector<Case>{
             {"$APPLOCALDATA/**", "/home/u/.local/share/app/covers/a.jpg", true},
             {"$APPLOCALDATA/**", "/home/u/.local/share/app/x", true},
             {"$APPLOCALDATA/**", "/home/u/.local/share/app", false},
             {"$APPLOCALDATA", "/home/u/.local/share/app", true},
             {"$APPLOCALDATA", "/home/u/.local/share/app/x", false},
             {"$APPLOCALDATA/**", "/home/u/.local/share/apple/x", false},
             {"$APPLOCALDATA/**", "/home/u/.local/share", false},
             {"$APPLOCALDATAX/**", "/home/u/.local/share/app/x", false},
             {"$UNKNOWN/**", "/anything", false},
             {"$ODD/**", "/data/[x]*/f", true},
             {"$ODD/**", "/data/x1/f", false},
             {"/music/*.flac", "/music/a.flac", true},
             {"/music/*.flac", "/music/sub/a.flac", false},
             {"/music/**", "/music/sub/deeper/a.flac", true},
             {"/music/?", "/music/a", true},
             {"/music/?", "/music/ab", false},
         })
        EXPECT_EQ(path_pattern_matches(c.pattern, c.path, vars), c.matches) << c.pattern << " " << c.path;
}

TEST(UrlPattern, ComparesParsedParts) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    for (const auto& c : std::vector<Case>{
             {"*://*:*", "http://192.168.1.20:8200/rootDesc.xml", true},
             {"*://*:*", "https://musicbrainz.org/ws/2/release?fmt=json", true},
             {"*://*:*", "http://127.0.0.1:41236/stream", true},
             {"*://blocked.halvix.invalid", "http://blocked.halvix.invalid/x", true},
             {"*://blocked.halvix.invalid", "https://BLOCKED.halvix.invalid:8443/", true},
             {"*://blocked.halvix.invalid", "http://user@blocked.halvix.invalid/", true},
             {"*://blocked.halvix.invalid", "http://blocked.halvix.invalid@127.0.0.1/", false},
             {"*://blocked.halvix.invalid", "http://blocked.halvix.invalid.example/", false},
             {"http://*", "http://example.com/a/b?c=d", true},
             {"http://*", "https://example.com/", false},
             {"https://*", "HTTPS://example.com/", true},
             {"mailto:*", "mailto:someone@example.com", true},
             {"mailto:*", "MAILTO:someone@example.com", true},
             {"tel:*", "tel:+3912345", true},
             {"tel:*", "ftp://example.com/", false},
             {"http://*", "ftp://example.com/", false},
             {"https://example.com/api/*", "https://example.com/api/v1", true},
             {"https://example.com/api/*", "https://example.com/other", false},
             {"http://*:8200", "http://10.0.0.2:8200/x", true},
             {"http://*:8200", "http://10.0.0.2/x", false},
             {"*://*:*", "not a url", false},
         })
        EXPECT_EQ(url_pattern_matches(c.pattern, c.url), c.matches) << c.pattern << " " << c.url;
}

TEST(ScopeAllows, DenyWinsAndEntriesWithoutTheKeyGrantNothing) {
    auto entry = [](const char* key, const char* value) {
        json out = json::object();
        out[key] = value;
        return out;
    };
    Scope grant{{entry("url", "*://*:*"), entry("path", "/x")}, {entry("url", "*://bad.invalid")}};
    Scope empty;
    // Both scopes are passed together, so an empty one beside a grant must neither add to it nor
    // take from it.
    auto allows = [&](const std::string& url) {
        return scope_allows({&grant, &empty}, "url",
                            [&](const std::string& pattern) { return url_pattern_matches(pattern, url); });
    };
    EXPECT_TRUE(allows("http://good.example/"));
    EXPECT_FALSE(allows("http://bad.invalid/"));
    // The matcher accepts everything, yet the answer is no: without an allowing entry it has
    // nothing to accept.
    EXPECT_FALSE(scope_allows({&empty}, "url", [](const std::string&) { return true; }));
}

// Cover is decided by whole path components. "/music/library" begins with the same characters as
// "/music/lib" but is a sibling, and a grant does not reach up to the parent.
TEST(GrantedFolders, CoverTheFolderAndBelowOnly) {
    GrantedFolders granted;
    granted.add("/music/lib");
    EXPECT_TRUE(granted.covers("/music/lib"));
    EXPECT_TRUE(granted.covers("/music/lib/a/b.flac"));
    EXPECT_FALSE(granted.covers("/music/library"));
    EXPECT_FALSE(granted.covers("/music"));
}

} // namespace
} // namespace halvix::framework::plugins
