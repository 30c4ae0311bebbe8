// The spans of a track file that its tags take, found from the lengths its format writes down, over
// small files built here of each kind.
#include "framework/plugins/tag_spans.hpp"

#include <gtest/gtest.h>

namespace halvix {
namespace {

using framework::plugins::tag_spans;

// Most significant byte first: big_endian(34, 3) gives 00 00 22 in hex. Higher bits that do not
// fit the width are dropped.
std::string big_endian(std::uint64_t value, int width) {
    std::string out;
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// The header is four bytes, a last-block flag in the top bit over the kind and then a 24-bit
// length, so a block of 34 bytes takes 38 in the file.
std::string flac_block(unsigned kind, std::size_t length, bool last) {
    return std::string(1, static_cast<char>(kind | (last ? 0x80 : 0))) + big_endian(length, 3) +
           std::string(length, 'b');
}

// An ID3v2.4 tag of `length` bytes after its header, the size in seven bits a byte.
std::string id3v2(std::size_t length) {
    // 500 is 3 * 128 + 116, so it is written 00 00 03 74 in hex. With the ten bytes of header the
    // whole tag takes 510.
    std::string size;
    for (int i = 3; i >= 0; --i)
        size.push_back(static_cast<char>((length >> (7 * i)) & 0x7f));
    // The count is needed: without it the string would stop at the first zero byte.
    return std::string("ID3\x04\0\0", 6) + size + std::string(length, 't');
}

// The size field counts its own eight bytes of header, so 300 bytes of content make an atom of
// 308.
std::string atom(std::string_view type, std::size_t content) {
    return big_endian(8 + content, 4) + std::string(type) + std::string(content, 'a');
}

// An Ogg page of `number` with one segment of `length` bytes.
std::string ogg_page(unsigned number, std::size_t length, bool last = false) {
    // The header comes to 28 bytes, so a page of 100 bytes takes 128. The length has to fit the
    // single size byte, and the checksum stays zero.
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>(last ? 0x04 : 0);
    page += std::string(12, '\0');
    // Ogg stores its numbers least significant byte first, unlike the other formats built here.
    for (int i = 0; i < 4; ++i)
        page.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
    page += std::string(4, '\0');
    page += '\x01';
    page += static_cast<char>(length);
    return page + std::string(length, 'o');
}

std::string audio(std::size_t length) {
    return std::string(length, '\x55');
}

TEST(TagSpans, EachKindOpensWithWhatItsTagsTake) {
    const std::string flac = "fLaC" + flac_block(0, 34, false) + flac_block(4, 40, false);
    std::string pages;
    for (unsigned number = 0; number < 20; ++number)
        pages += ogg_page(number, 100);
    const std::string short_ogg = ogg_page(0, 100) + ogg_page(1, 100, true);
    const std::string ftyp = atom("ftyp", 16);
    const std::string mp3_frames = std::string("\xff\xfb\x90\x00", 4) + audio(20000);
    struct Case {
        const char* what;
        std::string file;
        std::uint64_t head, tail;
    };
    // Sums follow the order of the file. Padding between blocks counts in full (104) because
    // another block follows it, while closing padding costs only its 4-byte header. With the movie
    // last, the head is 24 + 8 + 8 and the tail is the 308-byte movie. The twenty ogg pages split
    // into 14 for the head and the remaining 6 for the tail.
    const Case cases[] = {
        // The padding that ends the metadata is stepped over: its header is the last read.
        {"flac ending its metadata with padding", flac + flac_block(1, 5000, true) + audio(20000),
         4 + 38 + 44 + 4, 256},
        {"flac with padding between blocks",
         flac + flac_block(1, 100, false) + flac_block(6, 300, true) + audio(20000), 4 + 38 + 44 + 104 + 304,
         256},
        {"mp3 after its ID3v2 tag", id3v2(500) + mp3_frames, 510 + 8192, 256},
        {"mp3 ending with an ID3v1 tag", id3v2(500) + mp3_frames + "TAG" + std::string(125, ' '), 510 + 8192,
         4096},
        {"flac after an ID3v2 tag", id3v2(200) + flac + flac_block(1, 10, true) + audio(20000),
         210 + 4 + 38 + 44 + 4, 256},
        {"mpeg frames without a tag", mp3_frames, 8192, 256},
        {"mp4 with its movie after the media",
         ftyp + atom("free", 0) + atom("mdat", 10000) + atom("moov", 300), 24 + 8 + 8, 308},
        {"mp4 with its movie first", ftyp + atom("moov", 300) + atom("mdat", 10000), 24 + 308 + 8, 256},
        {"ogg read to its fourteenth page", pages, 14 * 128, 6 * 128},
        {"ogg of two pages", short_ogg, 256, 0},
        {"a kind not known", "RIFF" + audio(20000), 1000, 4096},
    };
    for (const auto& c : cases) {
        // Reads near the end come back short and reads past it empty; substr alone would throw for
        // an offset beyond the file.
        auto read = [&](std::uint64_t offset, std::size_t count) {
            return offset < c.file.size() ? c.file.substr(offset, count) : std::string();
        };
        // 1000 and 4096 are the spans given to an unknown kind, as the last row shows. The limit
        // of 1 << 20 is larger than any of these files.
        auto spans = tag_spans(read, c.file.size(), 1000, 4096, 1 << 20);
        EXPECT_EQ(spans.head, c.head) << c.what;
        EXPECT_EQ(spans.tail, c.tail) << c.what;
    }
}

TEST(TagSpans, NoSpanPassesTheLimitOrTheFile) {
    const std::string cover = "fLaC" + flac_block(0, 34, false) + flac_block(6, 50000, true) + audio(100);
    auto read = [&](std::uint64_t offset, std::size_t count) {
        return offset < cover.size() ? cover.substr(offset, count) : std::string();
    };
    // The picture block would take the head to 50,046 bytes, so here the limit cuts it to 4096.
    auto limited = tag_spans(read, cover.size(), 1000, 4096, 4096);
    EXPECT_EQ(limited.head, 4096u);
    EXPECT_EQ(limited.tail, 256u);
    // With room for the whole picture, the head leaves 100 of the file's 50,146 bytes, and the
    // tail shrinks from 256 to those 100 instead of overlapping it.
    auto whole = tag_spans(read, cover.size(), 1000, 4096, 1 << 20);
    EXPECT_EQ(whole.head, 4 + 38 + 50004u);
    EXPECT_EQ(whole.tail, 100u);
}

} // namespace
} // namespace halvix
