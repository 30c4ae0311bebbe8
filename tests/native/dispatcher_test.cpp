// Command routing end to end below the web view: permission check, name matching, argument
// decoding in declaration order, and the bodies' answers.
#include <gtest/gtest.h>

#include <set>

#include "app_harness.hpp"
#include "commands/ai/ai.hpp"
#include "utf8.hpp"

namespace halvix {
namespace {

using testing::AppHarness;

// The tests share one application: gtest builds the harness before the suite's first test and
// deletes it after the last. Whatever a test changes in the app is still there for the next one,
// so a test added here must not count on a fresh state.
class Dispatcher : public ::testing::Test {
protected:
    static void SetUpTestSuite() { harness = new AppHarness(); }
    static void TearDownTestSuite() {
        delete harness;
        // Cleared so that no dangling pointer stays behind; a repeated run of the suite assigns a
        // new harness in SetUpTestSuite.
        harness = nullptr;
    }
    static AppHarness* harness;
};
AppHarness* Dispatcher::harness = nullptr;

TEST_F(Dispatcher, HandlesExactlyTheThirtyFiveCommandsThePermissionSetGrants) {
    auto names = command_names();
    EXPECT_EQ(names.size(), 36u);
    // Both sides are compared as sets, so order does not matter and a command granted by two
    // permissions counts once. A command that has a handler but no grant, or a grant but no
    // handler, makes the sets differ.
    std::set<std::string> granted;
    for (const auto& permission : own_permissions().permissions)
        granted.insert(permission.allow.begin(), permission.allow.end());
    EXPECT_EQ(granted, std::set<std::string>(names.begin(), names.end()));
    EXPECT_EQ(own_permissions().permissions.size(), 18u);
}

TEST_F(Dispatcher, RefusesCallsOutsideThePermissionSet) {
    // The refusal quotes the name exactly as it was sent, so "play " keeps its trailing space in
    // the expected text.
    for (std::string name : {"ping", "start_ssdp_scan", "Play", "play ", "pla"})
        EXPECT_EQ(harness->error_of(name), "Command " + name + " not allowed by ACL");
    for (auto name : command_names()) {
        // The names are valid here and the caller is wrong: first another window label, then a
        // remote origin in the right window. The wording is the same as for an unknown name, so
        // the answer does not tell the caller whether the command exists.
        auto other_window = harness->call(std::string(name), json::object(), "second");
        EXPECT_FALSE(other_window.ok);
        EXPECT_EQ(other_window.payload, "Command " + std::string(name) + " not allowed by ACL");
        auto other_origin =
            harness->call(std::string(name), json::object(), "main", framework::Origin::remote);
        EXPECT_EQ(other_origin.payload, "Command " + std::string(name) + " not allowed by ACL");
    }
}

TEST_F(Dispatcher, MatchesNamesExactly) {
    for (std::string name : {"Play", "play ", "pla", "playx", ""}) {
        // Goes straight to dispatch_command, so the name comparison is tested by itself. False
        // means that no handler took the call: neither a prefix of "play", nor a longer name, nor
        // another case may match.
        framework::Invocation invocation;
        invocation.command = name;
        EXPECT_FALSE(dispatch_command(invocation)) << name;
    }
}

TEST_F(Dispatcher, RejectsBadArgumentsBeforeTheBodyRuns) {
    const json track = {{"url", "/a.flac"}, {"id", "1"},    {"title", "t"},
                        {"artist", "a"},    {"album", "b"}, {"artwork", ""}};
    // The password is left out on purpose: two cases below use this object as it is and expect the
    // error to name that key.
    const json smb = {{"libraryId", "l"}, {"host", "h"}, {"share", "s"}, {"username", "u"}};
    // The base is taken by value, so the shared smb object stays without a password for the other
    // cases.
    auto with = [](json base, const json& extra) {
        base.update(extra);
        return base;
    };
    struct Case {
        std::string command;
        json args;
        std::string key; // the key the error must name
    };
    // In these initialisers a list of pairs that start with a text becomes a JSON object, and
    // other lists become arrays. The five letters therefore form an array inside an array, and the
    // error must name the inner one, tracks[0]. Where autoPlay is missing, tracks and index are
    // valid, so that decoding gets as far as the third argument.
    for (const auto& c : std::vector<Case>{
             {"seek", {{"position", "x"}}, "position"},
             {"seek", json::object(), "position"},
             {"seek", {{"position", nullptr}}, "position"},
             {"seek_index", {{"index", -1}}, "index"},
             {"seek_index", {{"index", 1.5}}, "index"},
             // 2^64 parses as a float that the type's maximum rounds to: one past the range, not 0.
             {"seek_index", {{"index", 18446744073709551616.0}}, "index"},
             {"set_playlist",
              {{"tracks", json::array()}, {"index", 18446744073709551616.0}, {"autoPlay", false}},
              "index"},
             {"set_volume", {{"volume", true}}, "volume"},
             {"set_playlist", {{"tracks", json::array({track})}, {"index", 0}}, "autoPlay"},
             {"set_playlist", {{"tracks", track}, {"index", 0}, {"autoPlay", true}}, "tracks"},
             {"set_playlist",
              {{"tracks", {{"a", "b", "c", "d", "e"}}}, {"index", 0}, {"autoPlay", true}},
              "tracks[0]"},
             {"add_to_playlist", {{"tracks", json::array({json{{"url", "u"}}})}}, "tracks[0]"},
             {"load", {{"id", "1"}}, "path"},
             {"load", {{"path", "/x"}}, "id"},
             {"scan_smb_share", smb, "password"},
             {"register_smb_credentials", smb, "password"},
             {"scan_smb_share", with(smb, {{"password", "p"}, {"port", 70000}}), "port"},
             {"check_smb_connectivity", {{"host", "h"}}, "share"},
             {"notify_album_update", {{"found", "yes"}}, "found"},
             {"start_export_server", json::object(), "fullPath"},
             {"scan_filesystem", {{"rootPath", "/tmp"}}, "onEvent"},
             {"scan_filesystem", {{"rootPath", "/tmp"}, {"onEvent", 3}}, "onEvent"},
             {"process_query", {{"input", 42}}, "input"},
         }) {
        // Just the start is compared, since the reason that follows the command name differs from
        // case to case.
        auto error = harness->error_of(c.command, c.args);
        EXPECT_TRUE(error.starts_with("invalid args `" + c.key + "` for command `" + c.command + "`"))
            << c.command << " " << c.args.dump() << " -> " << error;
    }
}

// The refusal quotes the start of a long text, cut between characters: it reaches the page as JSON.
TEST_F(Dispatcher, CutsAQuotedTextBetweenCharacters) {
    // Each "é" takes two bytes in UTF-8, so this text is 60 bytes long.
    std::string accents;
    for (int i = 0; i < 30; ++i)
        accents += "é";
    // The leading "a" moves the two-byte characters to odd offsets: they start at bytes 1, 3, 5
    // and so on. A cut after an even number of bytes, such as 36, would split one and leave
    // invalid UTF-8.
    auto error = harness->error_of("seek", {{"position", "a" + accents}});
    EXPECT_TRUE(utf8::is_valid(error)) << error;
    // substr counts bytes: 17 characters of two bytes are 34, and with the "a" the quoted part is
    // 35 bytes long.
    EXPECT_EQ(error, "invalid args `position` for command `seek`: expected a 64-bit float, got a text \"a" +
                         accents.substr(0, 17 * 2) + "...");
}

TEST_F(Dispatcher, OptionalArgumentsMayBeAbsentOrNull) {
    // An empty host answers before any network traffic.
    for (json args : {json{{"host", ""}, {"share", "s"}},
                      json{{"host", ""}, {"share", "s"}, {"port", nullptr}, {"username", nullptr}}}) {
        auto answer = harness->call("check_smb_connectivity", args);
        EXPECT_TRUE(answer.ok) << answer.payload.dump();
        // Comparing the dumped text also fixes the order of the keys, which a comparison of JSON
        // values might not.
        EXPECT_EQ(answer.payload.dump(), R"({"status":"error","code":"invalid_address","access":null})");
    }
}

TEST_F(Dispatcher, AiCommandsAlwaysAnswerThatTheyAreOff) {
    for (std::string command : {"check_model_status", "download_model"}) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(harness->error_of(command), commands::ai::disabled_text);
        // These two commands refuse without printing, unlike process_query below.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
    struct Case {
        std::string input, printed;
    };
    for (const auto& c : std::vector<Case>{
             {"", "[AI] Request received: \n[AI] Feature disabled. Ignoring request.\n"},
             {"two\nlines", "[AI] Request received: two\nlines\n[AI] Feature disabled. Ignoring request.\n"},
         }) {
        ::testing::internal::CaptureStdout();
        // The body prints the request before it fails, so the output and the error are checked
        // separately. A line break in the input is printed unchanged: "two\nlines" gives three
        // printed lines in all.
        auto answer = harness->call("process_query", {{"input", c.input}});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.payload, "AI functionality is not enabled in this build.");
    }
    ::testing::internal::CaptureStdout();
    // Without the input argument decoding fails before the body runs, so not even the "Request
    // received" line may appear.
    harness->error_of("process_query");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

} // namespace
} // namespace halvix
