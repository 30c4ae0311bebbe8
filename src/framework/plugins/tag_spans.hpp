// How much of a track file's start and end a tag reader looks at, found from the file's own structure:
// the tag blocks' and headers' lengths that the format writes down. Bytes carried to the page cost far
// more than reading them here, so a file's opening is sized to what its tags take.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace halvix::framework::plugins {

struct TagSpans {
    /** Bytes from the file's start. */
    std::uint64_t head;
    /** Bytes up to the file's end. */
    std::uint64_t tail;
};

/** Up to `count` bytes at `offset`; fewer at the end of the file. */
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t count)>;

/**
 * The spans of a file of `size` bytes that its kind's tags and stream headers lie in: FLAC's metadata
 * blocks, an ID3v2 tag and the MPEG or ADTS frames after it, an MP4 file's atoms up to its media data and
 * a movie atom after it, an Ogg stream's opening pages and its last page. A file of another kind gets
 * `head` and `tail` as given; a file that ends with an ID3v1 or APE tag gets at least `tail` at its end.
 * Neither span is over `limit`, and the tail holds nothing of the head.
 */
TagSpans tag_spans(const ReadAt& read, std::uint64_t size, std::uint64_t head, std::uint64_t tail,
                   std::uint64_t limit);

} // namespace halvix::framework::plugins
