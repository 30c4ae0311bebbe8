// The lengths each format writes down for its tag blocks, pages and atoms, walked without reading what
// they hold.
#include "framework/plugins/tag_spans.hpp"

#include <algorithm>
#include <string_view>

namespace halvix::framework::plugins {

namespace {

// The MPEG reader reads four frames after the tag (a frame at the highest bit rate is 1,441 bytes) and
// looks 1 KiB ahead for the first one; ADTS frames are read three at a time.
constexpr std::uint64_t frames_after_tag = 8 * 1024;
// The reader's look for trailing tags: an ID3v1 tag (128 bytes), a Lyrics3 size before it, an APE footer.
constexpr std::uint64_t end_look = 256;
// The Ogg reader stops after the page numbered 13, or at the stream's last page.
constexpr unsigned ogg_last_opening_page = 13;
// The Ogg stream's length is read from its last page, looked for in the file's last bytes first.
constexpr std::uint64_t ogg_end = 8 * 1024;
constexpr std::size_t ogg_page_header = 27;

std::uint64_t big_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool holds(std::string_view bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() && bytes.substr(at, text.size()) == text;
}

// Every metadata block from `at` (just after "fLaC") with its header, but for the content of padding
// that ends them: the reader steps over padding.
std::uint64_t flac_head(const ReadAt& read, std::uint64_t size, std::uint64_t at, std::uint64_t limit) {
    std::uint64_t end = at;
    while (at < std::min(size, limit)) {
        std::string header = read(at, 4);
        if (header.size() < 4)
            break;
        auto kind = static_cast<unsigned char>(header[0]);
        std::uint64_t length = big_endian(header, 1, 3);
        at += 4;
        constexpr unsigned padding = 1;
        end = (kind & 0x7f) == padding ? at : at + length;
        at += length;
        if (kind & 0x80)
            break;
    }
    return end;
}

// An ID3v2 tag's length: its header, the size it gives (seven bits a byte) and a footer if flagged.
std::uint64_t id3v2_end(std::string_view header) {
    std::uint64_t length = 0;
    for (std::size_t i = 6; i < 10; ++i)
        length = (length << 7) | (static_cast<unsigned char>(header[i]) & 0x7f);
    constexpr unsigned footer = 0x10;
    return 10 + length + ((static_cast<unsigned char>(header[5]) & footer) ? 10 : 0);
}

// The atoms up to the media data, which the reader steps over, and whatever follows it (the movie atom
// of a file written without moving it to the front) as the tail.
TagSpans mp4_spans(const ReadAt& read, std::uint64_t size, std::uint64_t limit) {
    std::uint64_t at = 0;
    while (at + 8 <= size && at < limit) {
        std::string header = read(at, 16);
        if (header.size() < 8)
            break;
        std::uint64_t length = big_endian(header, 0, 4);
        std::uint64_t header_length = 8;
        if (length == 1 && header.size() == 16) {
            length = big_endian(header, 8, 8);
            header_length = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header_length)
            break;
        std::string_view type = std::string_view(header).substr(4, 4);
        if (type == "mdat")
            return {at + header_length, at + length < size ? size - (at + length) : 0};
        at += length;
    }
    return {at, 0};
}

// The opening pages, up to the one the reader stops after.
std::uint64_t ogg_head(const ReadAt& read, std::uint64_t size, std::uint64_t limit) {
    std::uint64_t at = 0;
    for (unsigned page = 0; at < std::min(size, limit); ++page) {
        std::string header = read(at, ogg_page_header + 255);
        if (header.size() < ogg_page_header || !holds(header, 0, "OggS"))
            break;
        std::size_t segments = static_cast<unsigned char>(header[26]);
        if (header.size() < ogg_page_header + segments)
            break;
        std::uint64_t length = ogg_page_header + segments;
        for (std::size_t i = 0; i < segments; ++i)
            length += static_cast<unsigned char>(header[ogg_page_header + i]);
        at += length;
        constexpr unsigned last_page = 0x04;
        // The page's number, little-endian.
        std::uint64_t number = 0;
        for (std::size_t i = 0; i < 4; ++i)
            number |= static_cast<std::uint64_t>(static_cast<unsigned char>(header[18 + i])) << (8 * i);
        if (number >= ogg_last_opening_page || (static_cast<unsigned char>(header[5]) & last_page) ||
            page >= ogg_last_opening_page)
            break;
    }
    return at;
}

// A file that ends with an ID3v1 or an APE tag.
bool ends_with_tags(const ReadAt& read, std::uint64_t size) {
    std::uint64_t look = std::min<std::uint64_t>(size, 128 + 32);
    std::string end = read(size - look, look);
    auto from_end = [&](std::size_t back, std::string_view text) {
        return end.size() >= back && holds(end, end.size() - back, text);
    };
    return from_end(128, "TAG") || from_end(32, "APETAGEX") || from_end(128 + 32, "APETAGEX");
}

} // namespace

TagSpans tag_spans(const ReadAt& read, std::uint64_t size, std::uint64_t head, std::uint64_t tail,
                   std::uint64_t limit) {
    std::string start = read(0, 12);
    TagSpans spans{head, tail};
    bool known = true;
    if (holds(start, 0, "fLaC")) {
        spans = {flac_head(read, size, 4, limit), 0};
    } else if (holds(start, 0, "ID3") && start.size() >= 10) {
        std::uint64_t tag_end = id3v2_end(start);
        spans = {holds(read(tag_end, 4), 0, "fLaC") ? flac_head(read, size, tag_end + 4, limit)
                                                    : tag_end + frames_after_tag,
                 0};
    } else if (holds(start, 4, "ftyp")) {
        spans = mp4_spans(read, size, limit);
    } else if (holds(start, 0, "OggS")) {
        spans = {ogg_head(read, size, limit), ogg_end};
    } else if (start.size() >= 2 && static_cast<unsigned char>(start[0]) == 0xff &&
               (static_cast<unsigned char>(start[1]) & 0xe0) == 0xe0) {
        spans = {frames_after_tag, 0};
    } else {
        known = false;
    }
    if (known)
        spans.tail = std::max(spans.tail, ends_with_tags(read, size) ? tail : end_look);
    // A tail need not hold what the head holds already.
    std::uint64_t head_span = std::min({spans.head, size, limit});
    return {head_span, std::min({spans.tail, size - head_span, limit})};
}

} // namespace halvix::framework::plugins
