// The SMB records and pure helpers: error classes, audio names, folder records, the result
// record's JSON form, Range reading and content types.
#include <gtest/gtest.h>

#include "commands/smb/ranges.hpp"
#include "commands/smb/records.hpp"

namespace halvix::commands::smb {
namespace {

TEST(ClassifySmbError, TestsTheNamesAndCodesInOrderInAnyCase) {
    for (const auto& [text, code] : std::vector<std::pair<std::string, std::string>>{
             {"Invalid UNC path: no server name in \\\\\\music", "invalid_address"},
             {"SMB connect failed: Invalid Parameter (0xC000000D)", "invalid_address"},
             {"SMB connect failed: Bad Network Name (0xC00000CC)", "share_not_found"},
             {"bad network name, and ACCESS DENIED too", "share_not_found"},
             {"status 0xc00000cc", "share_not_found"},
             {"SMB connect failed: Logon Failure (0xC000006D)", "credentials_required"},
             {"login refused: 0xc000006d", "credentials_required"},
             {"Access Denied", "credentials_required"},
             {"NT 0XC0000022", "credentials_required"},
             {"sspi layer failed", "credentials_required"},
             {"logon fa\u0131lure", "credentials_required"}, // dotless i upper-cases to I
             {"acce\u017F\u017F denied", "credentials_required"},
             {"SMB connect failed: Connection refused", "network_unreachable"},
             {"logon f\u00e4ilure", "network_unreachable"},
             {"", "network_unreachable"},
         }) {
        EXPECT_EQ(classify_smb_error(text), code) << text;
    }
}

// A name without a dot counts as its own extension, so "flac" is audio and "readme" is not. In
// "song.flac.bak" only "bak" is looked at, and "song." leaves an empty extension, which is no
// audio type. A leading "._" gives a file no special treatment.
TEST(IsAudioFile, ReadsTheTextAfterTheLastDot) {
    for (const auto& [name, audio] : std::vector<std::pair<std::string, bool>>{{"Track.FLAC", true},
                                                                               {"a.b.Mp3", true},
                                                                               {"flac", true},
                                                                               {"x.wv", true},
                                                                               {"._01.mp3", true},
                                                                               {"cover.jpg", false},
                                                                               {"song.flac.bak", false},
                                                                               {"readme", false},
                                                                               {"song.", false},
                                                                               {"", false}}) {
        EXPECT_EQ(is_audio_file(name), audio) << name;
    }
}

TEST(BuildScannedFolder, KeysTheRootAsDotAndKeepsNamesUnescaped) {
    // The path "." adds nothing to the id, which stays the bare share address; "./" must not creep
    // into it.
    auto root = build_scanned_folder(".", {{"03.ogg", "03.ogg", "03.ogg"}}, "smb://192.168.1.5/music");
    EXPECT_EQ(root, (ScannedFolder{"smb://192.168.1.5/music", ".", ".", {{"03.ogg", "03.ogg", "03.ogg"}}}));
    // Below the root the id is the address, a slash and the path, and the title is the part after
    // the last slash. Spaces stay as they are, not as %20.
    auto nested = build_scanned_folder("Pop/Some Artist - Gold", {}, "smb://192.168.1.5/music");
    EXPECT_EQ(nested.id, "smb://192.168.1.5/music/Pop/Some Artist - Gold");
    EXPECT_EQ(nested.title, "Some Artist - Gold");
    EXPECT_EQ(nested.path, "Pop/Some Artist - Gold");
}

TEST(SmbConnectivityResult, WritesAllThreeMembersInOrder) {
    // The dumped text is compared, not the parsed values, so a changed member order or a null
    // member left out would fail here.
    EXPECT_EQ(json(connectivity_success("anonymous")).dump(),
              R"({"status":"ok","code":null,"access":"anonymous"})");
    EXPECT_EQ(json(connectivity_error("share_not_found")).dump(),
              R"({"status":"error","code":"share_not_found","access":null})");
    // A scan without folders still writes an empty array, not null, so a reader can loop over it
    // unconditionally.
    EXPECT_EQ(json(ScanResult{}).dump(), R"({"folders":[]})");
}

TEST(ParseRangeHeader, AcceptsTheStartAndAnOptionalEnd) {
    using R = std::optional<ByteRange>;
    const auto none = R();
    auto max = std::numeric_limits<std::uint64_t>::max();
    // The start must parse or there is no range at all; an end that does not parse only leaves the
    // range open. "0-99,200-299" splits at the dashes into "0", "99,200" and "299", and since
    // "99,200" is no number the result is 0 with no end. One plus sign and leading zeros are
    // accepted, but a start one above the 64-bit maximum is refused. "500-100" passes unchanged,
    // so callers must compare start and end themselves. DEL and non-ASCII bytes reject the whole
    // value, whereas a tab merely spoils the end.
    for (const auto& [value, range] : std::vector<std::pair<std::string, R>>{
             {"bytes=0-0", ByteRange{0, 0}},
             {"bytes=100-199", ByteRange{100, 199}},
             {"bytes=100-", ByteRange{100, std::nullopt}},
             {"bytes=100", ByteRange{100, std::nullopt}},
             {"bytes=-500", none},
             {"bytes=", none},
             {"bytes=0-99,200-299", ByteRange{0, std::nullopt}},
             {"bytes=1-2-3", ByteRange{1, 2}},
             {"bytes= 0-99", none},
             {"bytes=0 -99", none},
             {"bytes=0- 99", ByteRange{0, std::nullopt}},
             {"bytes=+5-+9", ByteRange{5, 9}},
             {"bytes=++5-9", none},
             {"bytes=500-100", ByteRange{500, 100}},
             {"bytes=0018446744073709551615-", ByteRange{max, std::nullopt}},
             {"bytes=18446744073709551616-", none},
             {"Bytes=0-10", none},
             {"BYTES=0-10", none},
             {"byte", none},
             {"bytes=0-\x7f", none},
             {"bytes=0-10\xc3\xa9", none},
             {"bytes=0-\t", ByteRange{0, std::nullopt}},
         }) {
        http::Headers headers;
        headers.add("Range", value);
        EXPECT_EQ(parse_range_header(headers), range) << value;
    }
    // Header names match in any case and the first one added wins: 3-4 is taken and 5-6 is
    // ignored.
    http::Headers two;
    two.add("range", "bytes=3-4");
    two.add("Range", "bytes=5-6");
    EXPECT_EQ(parse_range_header(two), (ByteRange{3, 4}));
    EXPECT_EQ(parse_range_header(http::Headers{}), none);
}

// The extension is matched in any case, and unknown ones get application/octet-stream. In
// "Music/Album.2020/track" the only dot belongs to a folder, and the path must still end up with
// that fallback type.
TEST(ContentTypeFor, ChoosesByTheExtensionOfThePath) {
    for (const auto& [path, type] : std::vector<std::pair<std::string, std::string>>{
             {"A/B/Song.FLAC", "audio/flac"},
             {"x.mp3", "audio/mpeg"},
             {"x.ogg", "audio/ogg"},
             {"x.wav", "audio/wav"},
             {"x.m4a", "audio/mp4"},
             {"x.aac", "audio/mp4"},
             {"x.wma", "audio/x-ms-wma"},
             {"x.ape", "audio/x-ape"},
             {"x.wv", "audio/x-wavpack"},
             {"opus", "audio/opus"},
             {"Music/Album.2020/track", "application/octet-stream"},
             {"x.", "application/octet-stream"},
             {"x.jpg", "application/octet-stream"}}) {
        EXPECT_EQ(content_type_for(path), type) << path;
    }
}

} // namespace
} // namespace halvix::commands::smb
