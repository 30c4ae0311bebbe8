// The folder walk over real temporary trees: which files count, the order and form of the records,
// links, and the failures that end a scan.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "commands/scan/fs_scan.hpp"

namespace halvix::commands::scan {
namespace {

namespace fs = std::filesystem;

// Gathers what a scan sends. The channel's callback holds a pointer to this object, so it must
// stay in place and outlive every use of the channel. The lock covers the callback's writes; the
// tests read messages without it, after scan_filesystem has returned.
struct Collected {
    std::mutex mutex;
    std::vector<json> messages;

    framework::Channel channel() {
        return framework::Channel(1, [this](const json& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        });
    }
};

// Gives each test a fresh temporary folder as root_, with helpers that build a tree below it and
// reduce messages to comparable values.
class FsScan : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X characters in place, so the pattern must be a
        // mutable string, and root_ can be set only afterwards.
        std::string pattern = (fs::temp_directory_path() / "halvix-scan-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // A folder left without permissions would stop remove_all for an ordinary user. The
        // iterator enters a folder when it advances, after the loop body, so the rights are back
        // in time. Symlinks are passed over because fs::permissions would change their targets.
        for (auto& entry : fs::recursive_directory_iterator(root_))
            if (entry.is_directory() && !entry.is_symlink())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }

    // Creates missing parent folders and returns the full path. One byte of content will do, since
    // the expected results depend on names alone. The temporary stream closes at the end of its
    // statement, so the file is complete on return.
    std::string file(const std::string& relative) {
        fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }
    std::string folder(const std::string& relative) {
        fs::create_directories(root_ / relative);
        return (root_ / relative).string();
    }

    // Every message's id, in arrival order.
    static std::vector<std::string> ids(const std::vector<json>& messages) {
        std::vector<std::string> out;
        for (const auto& message : messages)
            out.push_back(message["id"]);
        return out;
    }
    // A set drops order and repeats, so tests that care about item order or number must check
    // those separately.
    static std::set<std::string> titles(const json& message) {
        std::set<std::string> out;
        for (const auto& item : message["items"])
            out.insert(item["title"].get<std::string>());
        return out;
    }

    fs::path root_;
};

TEST_F(FsScan, SendsNothingForATreeWithoutAudio) {
    file("notes.txt");
    file("a/b/cover.jpg");
    folder("empty/deeper");
    Collected collected;
    auto stats = scan_filesystem(root_.string(), collected.channel());
    ASSERT_TRUE(stats) << stats.error().message();
    // Folders without audio of their own are neither sent nor counted, so both totals stay at zero
    // although the tree holds several folders.
    EXPECT_EQ(*stats, (ScanStats{0, 0}));
    EXPECT_TRUE(collected.messages.empty());
}

TEST_F(FsScan, TakesAudioByItsLowerCasedLastExtension) {
    // The first eleven names count. The other six do not: "d.mp3.part" ends in another extension,
    // "e.mp4" is not in the accepted set, "f" and "mp3" have no dot, "n." has nothing after it,
    // and ".flac" is a dot file's whole name, not an extension.
    for (const char* name :
         {"A.Mp3", "b.OPUS", "c.wv", ".g.flac", "h.m4a", "i.AAC", "j.wma", "k.ape", "l.ogg", "m.WAV",
          "caf\xE9.flac", "d.mp3.part", "e.mp4", "f", ".flac", "n.", "mp3"})
        file(name);
    // A folder with an audio name must not be taken as a track, which would raise the file total
    // to twelve.
    folder("x.flac");
    Collected collected;
    auto stats = scan_filesystem(root_.string(), collected.channel());
    ASSERT_TRUE(stats) << stats.error().message();
    EXPECT_EQ(*stats, (ScanStats{1, 11}));
    ASSERT_EQ(collected.messages.size(), 1u);
    EXPECT_EQ(titles(collected.messages[0]),
              (std::set<std::string>{"A.Mp3", "b.OPUS", "c.wv", ".g.flac", "h.m4a", "i.AAC", "j.wma", "k.ape",
                                     "l.ogg", "m.WAV", "caf\xEF\xBF\xBD.flac"}));
}

TEST_F(FsScan, WritesRecordsWithTheirKeysInOrder) {
    std::string album = folder("Album");
    file("Album/01 Intro.flac");
    Collected collected;
    auto stats = scan_filesystem(root_.string(), collected.channel());
    ASSERT_TRUE(stats);
    // Compares raw text, which pins the key order: alphabetical order would put total_files before
    // total_folders. The root holds no audio itself, so Album is the one folder counted.
    EXPECT_EQ(json(*stats).dump(), R"({"total_folders":1,"total_files":1})");
    ASSERT_EQ(collected.messages.size(), 1u);
    std::string track = album + "/01 Intro.flac";
    // The paths are pasted into JSON text unescaped, so this needs a temporary path without quotes
    // or backslashes.
    EXPECT_EQ(collected.messages[0].dump(),
              json::parse(R"({"id":")" + album + R"(","title":"Album","path":")" + album +
                          R"(","items":[{"id":")" + track + R"(","title":"01 Intro.flac","path":")" + track +
                          R"("}]})")
                  .dump());
    // A folder without items must still write an empty array, not null or a missing key.
    EXPECT_EQ(json(ScannedFolder{"i", "t", "p", {}}).dump(),
              R"({"id":"i","title":"t","path":"p","items":[]})");
}

TEST_F(FsScan, SendsEachFolderWithItsOwnFilesBeforeTheFoldersBelowIt) {
    file("top.mp3");
    file("one/b.flac");
    file("one/deeper/c.ogg");
    file("one/deeper/d.ogg");
    file("two/inner/e.wav");
    file(".hidden/f.mp3");
    Collected collected;
    auto stats = scan_filesystem(root_.string(), collected.channel());
    ASSERT_TRUE(stats) << stats.error().message();
    // "two" holds no audio directly, so it is left out of the five folders, though the walk still
    // goes through it to reach "two/inner".
    EXPECT_EQ(*stats, (ScanStats{5, 6}));

    auto arrived = ids(collected.messages);
    const std::string r = root_.string();
    // Compared as a set because the order of sibling folders follows the directory listing, which
    // the file system decides.
    EXPECT_EQ(std::set<std::string>(arrived.begin(), arrived.end()),
              (std::set<std::string>{r, r + "/one", r + "/one/deeper", r + "/two/inner", r + "/.hidden"}));
    ASSERT_EQ(arrived.size(), 5u);
    EXPECT_EQ(arrived[0], r);
    EXPECT_EQ(titles(collected.messages[0]), std::set<std::string>{"top.mp3"});
    // Gives the index of a folder's message, or arrived.size() when it was never sent.
    auto position = [&](const std::string& id) { return std::ranges::find(arrived, id) - arrived.begin(); };
    // The walk goes depth first: "deeper" is the one folder inside "one", so nothing may arrive
    // between them. A breadth-first walk could put a sibling of "one" there.
    EXPECT_EQ(position(r + "/one/deeper"), position(r + "/one") + 1);

    // Items keep the directory-listing order.
    std::vector<std::string> listed, items;
    // Nothing changes the folder between the scan and this listing, so both should meet the
    // entries in the same order.
    for (const auto& entry : fs::directory_iterator(r + "/one/deeper"))
        listed.push_back(entry.path().string());
    for (const auto& item : collected.messages[position(r + "/one/deeper")]["items"]) {
        items.push_back(item["id"]);
        EXPECT_EQ(item["path"], item["id"]);
    }
    EXPECT_EQ(items, listed);
}

TEST_F(FsScan, FollowsLinksToFoldersAndEndsOnLinkCycles) {
    file("real/a.mp3");
    fs::create_directory_symlink(root_ / "real", root_ / "linked");
    // Closes a loop: a walk that kept no track of visited folders would go through
    // real/back-to-root/real again and again.
    fs::create_directory_symlink(root_, root_ / "real" / "back-to-root");
    // The target is never created, so the link dangles and its type cannot be found by following
    // it.
    fs::create_symlink(root_ / "missing.mp3", root_ / "gone.mp3");
    file(".target/b.mp3");
    fs::create_directory_symlink(root_ / ".target", root_ / "real" / "via");
    Collected collected;
    auto stats = scan_filesystem(root_.string(), collected.channel());
    ASSERT_TRUE(stats) << stats.error().message();

    // The broken link is taken by its name; each real folder is sent once, under one of its paths.
    auto arrived = ids(collected.messages);
    ASSERT_EQ(arrived.size(), 3u);
    // The three folders are the root with gone.mp3, "real" with a.mp3 and ".target" with b.mp3.
    // The extra paths through "linked", "via" and "back-to-root" add nothing to either total.
    EXPECT_EQ(*stats, (ScanStats{3, 3}));
    EXPECT_EQ(arrived[0], root_.string());
    EXPECT_EQ(titles(collected.messages[0]), std::set<std::string>{"gone.mp3"});
    // Titles are compared instead of ids, because the path under which a linked folder is first
    // reached depends on the listing order.
    std::set<std::string> titles_seen;
    for (const auto& message : collected.messages)
        for (const auto& title : titles(message))
            titles_seen.insert(title);
    EXPECT_EQ(titles_seen, (std::set<std::string>{"gone.mp3", "a.mp3", "b.mp3"}));
}

TEST_F(FsScan, FailsWithTheSystemsTextWhenTheRootCannotBeListed) {
    std::string plain = file("plain.mp3");
    struct Case {
        std::string root, error;
    };
    // A plain file as the root is an error even when its name is that of an audio file; it is not
    // scanned as a single track.
    for (const auto& c : std::vector<Case>{
             {(root_ / "absent").string(), "No such file or directory"},
             {plain, "Not a directory"},
             {"", "No such file or directory"},
         }) {
        Collected collected;
        auto stats = scan_filesystem(c.root, collected.channel());
        ASSERT_FALSE(stats) << c.root;
        EXPECT_EQ(stats.error().message(), c.error) << c.root;
        // The failure must remain a system error, with the bare system text as its message and no
        // path added.
        EXPECT_FALSE(stats.error().is_app_error());
        EXPECT_TRUE(collected.messages.empty());
    }
}

TEST_F(FsScan, EndsAtAnUnreadableFolderAfterSendingTheEarlierOnes) {
    file("first.mp3");
    file("deep/er/locked/never.mp3");
    const auto open_to_all = fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp makes the root accessible to its owner alone. Once the child has changed user, it
    // needs read permission to list these folders and execute permission to pass through them.
    fs::permissions(root_, open_to_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(root_))
        if (entry.is_directory())
            fs::permissions(entry.path(), open_to_all, fs::perm_options::add);
    // Must come after the loop, which would otherwise give the folder its read and execute rights
    // back.
    fs::permissions(root_ / "deep/er/locked", fs::perms::none);

    // The superuser reads every folder, so the scan runs in a child that has dropped to nobody.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // The child leaves through _exit on every path here, so it runs neither TearDown, which would
    // delete the tree under the parent, nor the remaining tests.
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        // The group has to change first, since after setuid the process no longer has the right to
        // change it. An ordinary user skips this step: removing all permissions already locks out
        // the owner.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        Collected collected;
        auto stats = scan_filesystem(root_.string(), collected.channel());
        std::string report = std::to_string(collected.messages.size()) + "|" +
                             (stats ? std::string("ok") : stats.error().message());
        _exit(write(pipe_ends[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0
                                                                                                       : 3);
    }
    // While the parent kept its copy of the write end open, the read loop below would never see
    // the end of the data.
    close(pipe_ends[1]);
    std::string report;
    char buffer[256];
    // Reads to the end before waitpid, so the child cannot be stuck on a full pipe while the
    // parent waits for it.
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // One message is the root with first.mp3; "deep" and "er" hold no audio and send nothing. The
    // locked folder then ends the scan with an error instead of being skipped.
    EXPECT_EQ(report, "1|Permission denied");
}

TEST_F(FsScan, KeepsTheRootTextAsPassed) {
    file("Disc/a.mp3");
    Collected collected;
    // The root already ends in a slash, so joining must not add a second one: the expected id has
    // a single slash before "Disc".
    auto stats = scan_filesystem(root_.string() + "/", collected.channel());
    ASSERT_TRUE(stats);
    ASSERT_EQ(collected.messages.size(), 1u);
    EXPECT_EQ(collected.messages[0]["id"], root_.string() + "/Disc");
    EXPECT_EQ(collected.messages[0]["items"][0]["id"], root_.string() + "/Disc/a.mp3");
}

TEST_F(FsScan, RunsConcurrentScansApart) {
    file("left/a.mp3");
    file("right/b.mp3");
    file("right/c.mp3");
    Collected left, right;
    // Both start with zero totals, so a scan that never stored its result would fail the checks
    // below.
    Outcome<ScanStats> left_stats = ScanStats{}, right_stats = ScanStats{};
    {
        // Each thread writes its own result and collector. The jthreads join at the end of the
        // inner block, so the checks after it read finished values.
        std::jthread a([&] { left_stats = scan_filesystem((root_ / "left").string(), left.channel()); });
        std::jthread b([&] { right_stats = scan_filesystem((root_ / "right").string(), right.channel()); });
    }
    ASSERT_TRUE(left_stats && right_stats);
    EXPECT_EQ(*left_stats, (ScanStats{1, 1}));
    EXPECT_EQ(*right_stats, (ScanStats{1, 2}));
    EXPECT_EQ(ids(left.messages), std::vector<std::string>{(root_ / "left").string()});
    EXPECT_EQ(ids(right.messages), std::vector<std::string>{(root_ / "right").string()});
}

TEST(FolderTitle, IsTheLastComponentOrEmpty) {
    struct Case {
        std::string path, title;
    };
    // A trailing slash or "/." is ignored, so "/music/." still gives "music". A path ending in
    // ".." gives an empty title; it is not resolved to a parent's name. Invalid UTF-8 becomes
    // U+FFFD, as in file titles.
    for (const auto& c : std::vector<Case>{
             {"/", ""},
             {"/music", "music"},
             {"/music/", "music"},
             {"/music/.", "music"},
             {"music", "music"},
             {"./music", "music"},
             {".", ""},
             {"/music/..", ""},
             {"..", ""},
             {"/music/x.flac", "x.flac"},
             {"/m/caf\xE9", "caf\xEF\xBF\xBD"},
         }) {
        EXPECT_EQ(folder_title(c.path), c.title) << c.path;
    }
}

} // namespace
} // namespace halvix::commands::scan
