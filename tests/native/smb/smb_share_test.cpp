// The connectivity check and the share scan against a real smbd: every outcome row, the scan's
// worked example, and what a scan leaves in the shared state.
#include <gtest/gtest.h>

#include "app_harness.hpp"
#include "commands/smb/smb_scan.hpp"
#include "smb/helper_processes.hpp"
#include "smb/peer.hpp"

namespace halvix::commands::smb {
namespace {

using testing::samba;

// The files are put on the server once for the whole suite, while googletest builds a new fixture,
// and with it a new harness, for each test. Logins stored by one test are therefore gone in the
// next, but files that a test adds to a share stay there for the tests after it.
class SmbShareTest : public ::testing::Test {
protected:
    // The scan test lists the music tree exactly, so a file added here must also be added to its
    // expected JSON. cover.jpg is there to be left out, and 02.FLAC to show that the extension's
    // case does not matter.
    static void SetUpTestSuite() {
        auto& peer = samba();
        peer.put("music", "03.ogg", "ogg");
        peer.put("music", "cover.jpg", "jpg");
        peer.put("music", "A/01.mp3", "mp3");
        peer.put("music", "A/B/02.FLAC", "flac");
        peer.put("guest", "a.mp3", "mp3");
    }

    // A share that cannot be opened is still a successful call: the failure is told in the
    // payload's status and code. EXPECT is used because googletest's ASSERT macros need a function
    // that returns void.
    json check(json args) {
        auto answer = harness.call("check_smb_connectivity", std::move(args));
        EXPECT_TRUE(answer.ok) << answer.payload.dump();
        return answer.payload;
    }

    json address(const std::string& share) {
        return {{"host", "127.0.0.1"}, {"share", share}, {"port", samba().port()}};
    }

    testing::AppHarness harness;
};

TEST_F(SmbShareTest, AnswersEveryConnectivityOutcome) {
    // An extra written as {} arrives as JSON null, on which update would throw, hence the
    // is_object test. Otherwise update replaces members of the same name, so {"host", "localhost"}
    // takes the place of 127.0.0.1.
    auto with = [&](std::string share, json extra) {
        auto args = address(share);
        if (extra.is_object())
            args.update(extra);
        return args;
    };
    const std::string user = testing::SambaPeer::user, password = testing::SambaPeer::password;
    struct Case {
        json args;
        std::string answer;
    };
    // The same code word appears in two places with different meanings. Music without a login
    // gives status ok with access credentials_required, since the share was found and only wants a
    // login; a wrong password gives status error with code credentials_required. A null or empty
    // user name counts as no login, whatever the password.
    for (const auto& c : std::vector<Case>{
             {with("music", {{"username", user}, {"password", password}}),
              R"({"status":"ok","code":null,"access":"authenticated"})"},
             {with("guest", {}), R"({"status":"ok","code":null,"access":"anonymous"})"},
             // A name, and an IPv6 address in the form of a name that SMB clients read as one.
             {with("guest", {{"host", "localhost"}}), R"({"status":"ok","code":null,"access":"anonymous"})"},
             {with("guest", {{"host", "0--1.ipv6-literal.net"}}),
              R"({"status":"ok","code":null,"access":"anonymous"})"},
             {with("guest", {{"username", nullptr}, {"password", nullptr}}),
              R"({"status":"ok","code":null,"access":"anonymous"})"},
             {with("guest", {{"username", ""}, {"password", "ignored"}}),
              R"({"status":"ok","code":null,"access":"anonymous"})"},
             {with("music", {}), R"({"status":"ok","code":null,"access":"credentials_required"})"},
             // A password without a user name is never sent, so it opens nothing.
             {with("music", {{"password", password}}),
              R"({"status":"ok","code":null,"access":"credentials_required"})"},
             {with("music", {{"username", user}, {"password", "wrong"}}),
              R"({"status":"error","code":"credentials_required","access":null})"},
             {with("nosuch", {{"username", user}, {"password", password}}),
              R"({"status":"error","code":"share_not_found","access":null})"},
             {with("nosuch", {}), R"({"status":"error","code":"share_not_found","access":null})"},
             {with("", {}), R"({"status":"error","code":"invalid_address","access":null})"},
             {{{"host", ""}, {"share", "music"}},
              R"({"status":"error","code":"invalid_address","access":null})"},
             {{{"host", "user@127.0.0.1"}, {"share", "music"}},
              R"({"status":"error","code":"invalid_address","access":null})"},
             {{{"host", "127.0.0.1"}, {"share", "music"}, {"port", 1}},
              R"({"status":"error","code":"network_unreachable","access":null})"},
         }) {
        EXPECT_EQ(check(c.args).dump(), c.answer) << c.args.dump();
    }
}

// These calls fail as calls, unlike an unreachable share, which check() receives as an ok answer.
// The rows are a missing host, a missing share, a host that is a number, and a port above 65535,
// the largest that 16 bits hold.
TEST_F(SmbShareTest, RejectsBadArgumentsBeforeTheBodyRuns) {
    for (const auto& args : std::vector<json>{{{"share", "music"}},
                                              {{"host", "127.0.0.1"}},
                                              {{"host", 5}, {"share", "music"}},
                                              {{"host", "h"}, {"share", "s"}, {"port", 70000}}}) {
        EXPECT_FALSE(harness.call("check_smb_connectivity", args).ok) << args.dump();
    }
}

TEST_F(SmbShareTest, ConnectFailuresNameTheirStepAndCause) {
    // The user exists and only the password is wrong. The server maps just unknown users to guest,
    // so this login is refused and not quietly let in as a guest.
    SmbCredentials login{"127.0.0.1", "music", testing::SambaPeer::user, "wrong", samba().port()};
    auto refused = connect_smb(login, testing::suite_helpers());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "SMB connect failed: Logon Failure (0xC000006D)");
    EXPECT_EQ(refused.error().context, "smb_scan");

    // An empty user name alone switches to the anonymous attempts, though the password is still
    // set. Music admits only its one user, so they all fail; just the prefix is compared, as the
    // rest repeats the last attempt's error.
    login.username = "";
    auto anonymous = connect_smb(login, testing::suite_helpers());
    ASSERT_FALSE(anonymous);
    EXPECT_TRUE(
        anonymous.error().message.starts_with("All anonymous SMB connect attempts failed. Last error: "))
        << anonymous.error().message;

    // With no host the address fails before any server is involved. classify_smb_error turns a
    // text with this beginning into invalid_address, so the wording matters beyond this test.
    auto unparsable = connect_smb({"", "music", "", "", std::nullopt}, testing::suite_helpers());
    ASSERT_FALSE(unparsable);
    EXPECT_TRUE(unparsable.error().message.starts_with("Invalid UNC path: ")) << unparsable.error().message;
}

// Folders come in no promised order, so they are sorted by id before a comparison. The argument is
// a copy, and the caller's payload keeps its order.
json sorted_folders(json folders) {
    std::sort(folders.begin(), folders.end(), [](const json& a, const json& b) { return a["id"] < b["id"]; });
    return folders;
}

TEST_F(SmbShareTest, ScansTheWorkedExampleAndStoresTheLogin) {
    auto& state = harness.app->state().get<SmbState>();
    json args = {{"libraryId", "smb-scan"},
                 {"host", "127.0.0.1"},
                 {"port", samba().port()},
                 {"share", "music"},
                 {"username", testing::SambaPeer::user},
                 {"password", testing::SambaPeer::password}};
    auto answer = harness.call("scan_smb_share", args);
    ASSERT_TRUE(answer.ok) << answer.payload.dump();
    ASSERT_EQ(answer.payload.size(), 1u);
    // The ids carry host and share but not the port, although the scan was given one. Item ids are
    // paths from the share's root, such as A/B/02.FLAC, not from their folder.
    EXPECT_EQ(sorted_folders(answer.payload["folders"]), json::parse(R"([
        {"id":"smb://127.0.0.1/music","title":".","path":".","items":[{"id":"03.ogg","title":"03.ogg","path":"03.ogg"}]},
        {"id":"smb://127.0.0.1/music/A","title":"A","path":"A","items":[{"id":"A/01.mp3","title":"01.mp3","path":"A/01.mp3"}]},
        {"id":"smb://127.0.0.1/music/A/B","title":"B","path":"A/B","items":[{"id":"A/B/02.FLAC","title":"02.FLAC","path":"A/B/02.FLAC"}]}
    ])"));
    {
        // The block releases the mutex before the next scan is called, so the command is free to
        // take it.
        std::lock_guard lock(state.library_credentials->mutex);
        // This must hold before the next line, because operator[] would insert an empty login for
        // a missing key.
        ASSERT_TRUE(state.library_credentials->value.contains("smb-scan"));
        EXPECT_EQ(state.library_credentials->value["smb-scan"].password, testing::SambaPeer::password);
    }

    // A failed scan keeps the stored login as it was.
    args["password"] = "wrong";
    // The library id is the same as before, so a scan that stored its login before connecting
    // would leave "wrong" in the map. Unlike the connectivity check, a failed scan is a failed
    // call whose payload carries message and context.
    auto failed = harness.call("scan_smb_share", args);
    ASSERT_FALSE(failed.ok);
    EXPECT_EQ(failed.payload["message"], "SMB connect failed: Logon Failure (0xC000006D)");
    EXPECT_EQ(failed.payload["context"], "smb_scan");
    std::lock_guard lock(state.library_credentials->mutex);
    EXPECT_EQ(state.library_credentials->value["smb-scan"].password, testing::SambaPeer::password);
}

TEST_F(SmbShareTest, ScanWalksNamesAsListedAndIgnoresAudioNamedFolders) {
    auto& peer = samba();
    // The space, the # and the accented letter would all change if names were escaped as in a URL;
    // the ids below must show them untouched.
    peer.put("guest", "A B/#1/Caf\u00e9.flac", "x");
    // A folder whose name ends like a track must be walked, not listed as an item.
    peer.put("guest", "Live.mp3/inside.wv", "x");
    peer.put("guest", "flac", "x");
    auto answer = harness.call("scan_smb_share", {{"libraryId", "smb-guest"},
                                                  {"host", "127.0.0.1"},
                                                  {"port", samba().port()},
                                                  {"share", "guest"},
                                                  {"username", ""},
                                                  {"password", ""}});
    ASSERT_TRUE(answer.ok) << answer.payload.dump();
    std::vector<std::string> ids;
    // Each track becomes one "folder | item" line, so folders without tracks of their own, such as
    // "A B", leave no trace here and are not checked.
    for (const auto& folder : sorted_folders(answer.payload["folders"]))
        for (const auto& item : folder["items"])
            ids.push_back(folder["id"].get<std::string>() + " | " + item["id"].get<std::string>());
    std::sort(ids.begin(), ids.end()); // within a folder the order is the server's listing order
    // a.mp3 comes from the suite's set-up. The root's lines sort first because the space after
    // "guest" is a lower byte than the slash that follows it in the deeper folders.
    EXPECT_EQ(ids, (std::vector<std::string>{"smb://127.0.0.1/guest | a.mp3", "smb://127.0.0.1/guest | flac",
                                             "smb://127.0.0.1/guest/A B/#1 | A B/#1/Caf\u00e9.flac",
                                             "smb://127.0.0.1/guest/Live.mp3 | Live.mp3/inside.wv"}));
}

} // namespace
} // namespace halvix::commands::smb
