// One opened audio stream: FFmpeg's demuxer and decoder over a fetched body or a local file,
// giving interleaved float frames at the stream's own rate and channel layout, with the
// encoder delay and end padding trimmed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace halvix::commands::audio {

// The whole body of one HTTP response.
using AudioBody = std::shared_ptr<const std::string>;

class Decoder {
public:
    // Reads `body` when there is one, the file at `path` otherwise. The container is recognised
    // from the content alone. Fails with the player's "File error: " or "Decode error: " text.
    static std::expected<std::unique_ptr<Decoder>, std::string> open(AudioBody body, const std::string& path);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int sample_rate() const;
    const AVChannelLayout& layout() const;
    int channels() const { return layout().nb_channels; }
    std::optional<std::chrono::nanoseconds> duration() const;

    // The next decoded frames, interleaved; empty once the stream has ended. Valid until the next call.
    std::span<const float> next_block();
    // Positions the stream at `position` from the track's start, to the sample where timestamps allow.
    std::expected<void, std::string> seek(std::chrono::nanoseconds position);

    struct Impl;

private:
    explicit Decoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace halvix::commands::audio
