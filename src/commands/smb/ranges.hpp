// What the proxy's file route is made of: the Range header reading, the content type by
// extension, and the body streams that read the share file as the client reads, in steps of
// 64 KiB that grow on a long stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/smb/smb_client.hpp"
#include "commands/smb/smb_pool.hpp"
#include "http/message.hpp"

namespace halvix::commands::smb {

inline constexpr std::size_t chunk_size = 65536;

struct ByteRange {
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end; // inclusive; none: to the end of the file

    bool operator==(const ByteRange&) const = default;
};

// Nothing when the header is absent or not of the accepted form: the whole file is served then.
std::optional<ByteRange> parse_range_header(const http::Headers& headers);

std::string_view content_type_for(std::string_view path);

// Takes a whole 64 KiB step that a read shorter than a step was made with, and its offset.
using StepSink = std::function<void(std::uint64_t offset, std::vector<std::uint8_t> bytes)>;

// When a stream reads its first step: at its first poll (the body of a HEAD answer is never read),
// or now, in the lane's turn that makes the stream, for an answer whose body is sent anyway; the
// step after a first step read now waits until the client asks for more than it.
enum class FirstRead { at_first_poll, now };

std::unique_ptr<http::BodyStream> full_body_stream(std::unique_ptr<SmbFile> file, IoExecutor io,
                                                   FirstRead first_read = FirstRead::at_first_poll);
// From start up to, not including, bound. With a sink, a read that the range would make shorter
// than 64 KiB reads the whole step, and the sink gets it.
std::unique_ptr<http::BodyStream> range_body_stream(std::unique_ptr<SmbFile> file, std::uint64_t start,
                                                    std::uint64_t bound, IoExecutor io,
                                                    FirstRead first_read = FirstRead::at_first_poll,
                                                    StepSink sink = {});

} // namespace halvix::commands::smb
