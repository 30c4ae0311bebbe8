// The file service through the permission check: the local-data scope, folders granted by
// allow_folder, lexical normalisation, links inside a grant, atomic writes, the folder's mode.
#include "framework/plugins/fs.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../app_harness.hpp"
#include "commands/scan/allow_folder.hpp"
#include "service_call.hpp"

namespace halvix {
namespace {

namespace fs = std::filesystem;
using testing::call_service;
using testing::text_of;

const auto& home = testing::test_home(); // before GLib reads the variables

// Two folders frame the tests: local, which the page may use from the start, and outside, which
// stays forbidden until a test grants it or a part of it.
class FsService : public ::testing::Test {
protected:
    void SetUp() override {
        local = harness.app->app_local_data_dir();
        // The test's name keeps the folders apart, so files written by one test are not found by
        // the next.
        outside = home /
                  ("outside-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(outside / "lib" / "album");
        std::ofstream(outside / "lib" / "album" / "a.flac") << "flac bytes";
        std::ofstream(outside / "secret.txt") << "not for the page";
    }

    // The optional body travels beside the JSON arguments and carries raw bytes, which JSON text
    // could not hold.
    framework::Reply::Answer call(const std::string& op, framework::json args,
                                  std::optional<std::string> body = std::nullopt) {
        return call_service(*harness.app, "plugin:fs|" + op, std::move(args), std::move(body));
    }

    testing::AppHarness harness;
    fs::path local, outside;
};

TEST_F(FsService, TheLocalDataFolderIsOwnerOnly) {
    // The keyword struct is needed because a function of the same name hides the type.
    struct stat st {};
    ASSERT_EQ(::stat(local.c_str(), &st), 0);
    // The mask drops the file type bits, which would otherwise make the comparison fail for any
    // folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FsService, ReadsAndWritesUnderTheLocalDataFolder) {
    auto file = (local / "covers" / "x.txt").string();
    // The folder is created first because a write does not make missing parents.
    ASSERT_TRUE(call("mkdir", {{"path", (local / "covers").string()}, {"recursive", true}}).ok);
    ASSERT_TRUE(call("write_text_file", {{"path", file}, {"contents", "héllo"}}).ok);
    EXPECT_EQ(call("read_text_file", {{"path", file}}).payload, "héllo");
    EXPECT_EQ(call("exists", {{"path", file}}).payload, true);

    // The explicit length keeps the leading zero byte, at which a plain literal would end and
    // leave the string empty. Together with a byte that is not valid UTF-8 and two line-end
    // characters, it would expose any treatment of the data as text.
    std::string bytes("\0\xff\n\r", 4);
    ASSERT_TRUE(call("write_file", {{"path", file}}, bytes).ok);
    auto read = call("read_file", {{"path", file}});
    ASSERT_TRUE(read.bytes.has_value());
    EXPECT_EQ(*read.bytes, bytes);

    ASSERT_TRUE(call("remove", {{"path", (local / "covers").string()}, {"recursive", true}}).ok);
    // The path is still inside the scope, so a missing file is an ordinary answer of false and not
    // an error.
    EXPECT_EQ(call("exists", {{"path", file}}).payload, false);
}

TEST_F(FsService, ReadsAByteRangeAndTheTailAfterTheFileLength) {
    auto file = (local / "range.bin").string();
    ASSERT_TRUE(call("write_text_file", {{"path", file}, {"contents", "0123456789"}}).ok);
    struct Case {
        std::uint64_t offset;
        std::uint32_t length;
        std::uint32_t tail;
        std::string bytes;
    };
    // The reply is the file length in 8 bytes, then the range, then the tail, both cut to what the
    // file has. Offset 0, length 2 and tail 3 give 01 and 789. Offset 8, length 4 and tail 50 give
    // 89 and then the whole file, so overlapping bytes are sent twice. An offset at or past the
    // end gives an empty range, not a failure.
    for (const auto& c :
         {Case{0, 4, 0, "0123"}, Case{6, 100, 0, "6789"}, Case{10, 4, 0, ""}, Case{50, 4, 0, ""},
          Case{3, 0, 0, ""}, Case{0, 2, 3, "01789"}, Case{8, 4, 50, "890123456789"}}) {
        auto answer = call("read_file_range",
                           {{"path", file}, {"offset", c.offset}, {"length", c.length}, {"tail", c.tail}});
        ASSERT_TRUE(answer.bytes.has_value()) << c.offset;
        // The file has 10 bytes, hence 0x0a first and seven zeros after it, lowest byte first. The
        // length of 8 is given because the literal contains zero bytes.
        EXPECT_EQ(*answer.bytes, std::string("\x0a\0\0\0\0\0\0\0", 8) + c.bytes) << c.offset;
    }
    EXPECT_EQ(text_of(call("read_file_range", {{"path", "/etc/hostname"}, {"offset", 0}, {"length", 4}})),
              "forbidden path: /etc/hostname");
    // Leaving out the length fails the call; it has no default.
    EXPECT_FALSE(call("read_file_range", {{"path", file}, {"offset", 0}}).ok);
    // 2^64 parses as a float that the type's maximum rounds to: one past the range, not 0.
    EXPECT_EQ(
        text_of(call("read_file_range", {{"path", file}, {"offset", 18446744073709551616.0}, {"length", 4}}))
            .find("invalid args `offset`"),
        0u);
}

TEST_F(FsService, ReadsTheHeadsOfManyFilesEachFailingAlone) {
    auto file = (local / "heads.bin").string();
    auto empty = (local / "empty.bin").string();
    ASSERT_TRUE(call("write_text_file", {{"path", file}, {"contents", "0123456789"}}).ok);
    ASSERT_TRUE(call("write_text_file", {{"path", empty}, {"contents", ""}}).ok);
    auto missing = (local / "missing.bin").string();
    // Results come back in the order of the paths, and a refused or missing file does not fail the
    // call for the others.
    auto answer = call("read_file_heads",
                       {{"paths", {file, "/etc/hostname", empty, missing}}, {"length", 3}, {"tail", 2}});
    ASSERT_TRUE(answer.bytes.has_value());
    // Builds one expected entry: a status byte, the payload's size in 4 bytes with the lowest
    // first, then the payload. On success that is the file length in 8 bytes, the head's length in
    // 4, and the bytes themselves: 8 + 4 + 5 = 17 for head 012 and tail 89. On failure it is the
    // error text. The empty file gives twelve zero bytes.
    auto entry = [](char status, const std::string& payload) {
        std::string out(1, status);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xff));
        return out + payload;
    };
    // A file of a kind the tag spans do not know opens with the head and the tail asked for.
    EXPECT_EQ(*answer.bytes, entry('\1', std::string("\x0a\0\0\0\0\0\0\0\x03\0\0\0", 12) + "01289") +
                                 entry('\0', "forbidden path: /etc/hostname") +
                                 entry('\1', std::string(12, '\0')) +
                                 entry('\0', "failed to read " + missing + ": No such file or directory"));
    // A single path is not taken for a list of one.
    EXPECT_FALSE(call("read_file_heads", {{"paths", file}, {"length", 3}}).ok);
}

TEST_F(FsService, RefusesEveryPathOutsideTheScope) {
    // Besides the plain absolute path there is a climb out of local by dot-dot, a sibling whose
    // name merely begins with local's, which a comparison of bare string prefixes would let
    // through, a relative path and an empty one.
    for (const std::string& path : {std::string("/etc/hostname"), (local / ".." / ".." / "secret").string(),
                                    (local.string() + "-other/x"), (outside / "secret.txt").string(),
                                    std::string("relative/path"), std::string("")}) {
        // Even exists is refused, so the page cannot learn which files lie outside its scope.
        for (const char* op : {"read_file", "read_text_file", "exists", "remove"}) {
            auto answer = call(op, {{"path", path}});
            EXPECT_FALSE(answer.ok) << op << " " << path;
            // The message repeats the path as the caller wrote it, not the normalised form that
            // was checked.
            EXPECT_EQ(text_of(answer), "forbidden path: " + path);
        }
        EXPECT_EQ(text_of(call("write_text_file", {{"path", path}, {"contents", "x"}})),
                  "forbidden path: " + path);
    }
}

TEST_F(FsService, AllowFolderGrantsTheFolderAndEverythingBelowIt) {
    auto track = (outside / "lib" / "album" / "a.flac").string();
    EXPECT_EQ(text_of(call("read_text_file", {{"path", track}})), "forbidden path: " + track);
    // Called natively rather than through the page's commands; the same read that was refused
    // above succeeds right after it.
    ASSERT_TRUE(commands::scan::allow_folder(*harness.app, (outside / "lib").string()));
    EXPECT_EQ(call("read_text_file", {{"path", track}}).payload, "flac bytes");
    EXPECT_EQ(call("exists", {{"path", (outside / "lib").string()}}).payload, true);
    // ".." cannot leave the grant, however it is spelled.
    auto escape = (outside / "lib" / "album" / ".." / ".." / "secret.txt").string();
    // Normalised, the path is secret.txt beside lib, one level above the grant.
    EXPECT_EQ(text_of(call("read_text_file", {{"path", escape}})), "forbidden path: " + escape);
}

TEST_F(FsService, AllowFolderRefusesEmptyAndRelativePaths) {
    // None of these is absolute, and the error has to say so.
    for (const char* path : {"", "music", "./music", "../"}) {
        auto granted = commands::scan::allow_folder(*harness.app, path);
        ASSERT_FALSE(granted) << path;
        EXPECT_NE(granted.error().message().find("absolute"), std::string::npos);
    }
    // The refused calls must not have widened the scope as a side effect.
    auto file = (outside / "secret.txt").string();
    EXPECT_EQ(text_of(call("read_text_file", {{"path", file}})), "forbidden path: " + file);
}

TEST_F(FsService, LinksInsideAGrantAreFollowedButDotDotIsResolvedFirst) {
    // This folder lies beside lib, so the grant below does not name it, and reaching it takes the
    // link.
    fs::create_directories(outside / "elsewhere" / "linked");
    std::ofstream(outside / "elsewhere" / "linked" / "b.mp3") << "linked track";
    std::ofstream(outside / "elsewhere" / "next-to-link.txt") << "beside the link target";
    fs::create_directory_symlink(outside / "elsewhere" / "linked", outside / "lib" / "link");
    ASSERT_TRUE(commands::scan::allow_folder(*harness.app, (outside / "lib").string()));

    // The check is made on the path as written, which is inside lib; the link is followed when the
    // file is opened, although its target is outside the grant.
    EXPECT_EQ(call("read_text_file", {{"path", (outside / "lib" / "link" / "b.mp3").string()}}).payload,
              "linked track");
    // Lexically this is lib/next-to-link.txt, which does not exist; through the link it would be
    // the file beside the target, which was never granted.
    auto through = (outside / "lib" / "link" / ".." / "next-to-link.txt").string();
    auto answer = call("read_text_file", {{"path", through}});
    // The normalised path is inside the grant, so the failure is a missing file and not a
    // forbidden path. That is why the test asks for a failure without the other file's text and
    // does not compare the message.
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(text_of(answer).find("beside the link target"), std::string::npos);
}

TEST_F(FsService, WritesReplaceWholeFilesAndLeaveNoTemporaryFiles) {
    ASSERT_TRUE(commands::scan::allow_folder(*harness.app, outside.string()));
    auto file = (outside / "export.json").string();
    // The long content comes first, so that a write over the old file in place would leave a tail
    // of it behind the 5 bytes of the second one.
    ASSERT_TRUE(call("write_text_file", {{"path", file}, {"contents", std::string(100000, 'a')}}).ok);
    ASSERT_TRUE(call("write_text_file", {{"path", file}, {"contents", "short"}}).ok);
    EXPECT_EQ(call("read_text_file", {{"path", file}}).payload, "short");
    auto missing =
        call("write_text_file", {{"path", (outside / "no-such" / "f").string()}, {"contents", "x"}});
    EXPECT_FALSE(missing.ok);
    // Runs after two good writes and a failed one, so it covers what either outcome might leave
    // behind. It looks at this folder alone, which is where export.json was written.
    for (const auto& entry : fs::directory_iterator(outside))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

} // namespace
} // namespace halvix
