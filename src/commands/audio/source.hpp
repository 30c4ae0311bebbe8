// `create_source`: a decoder with its seek probe and the player's amplification applied.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/audio/decoder.hpp"

namespace halvix::commands::audio {

// The perceptual loudness curve: 0..1 (clamped) to a linear factor, 1 giving about 1.
float perceptual_level(float normalized);
// Decibels to a linear factor.
float decibel_gain(float db);

// A decoded track as the output plays it: interleaved float frames with the level and the gain
// applied, seeking only when the probe at opening succeeded.
class Source {
public:
    Source(std::unique_ptr<Decoder> decoder, bool seekable, float level, float gain);

    int sample_rate() const { return decoder_->sample_rate(); }
    const AVChannelLayout& layout() const { return decoder_->layout(); }
    bool seekable() const { return seekable_; }

    // The next frames; empty once the track has ended. Valid until the next call.
    std::span<const float> next_block();
    std::expected<void, std::string> seek(std::chrono::nanoseconds position);

private:
    std::unique_ptr<Decoder> decoder_;
    bool seekable_;
    float level_, gain_;
    std::vector<float> block_;
};

struct CreatedSource {
    std::optional<std::chrono::nanoseconds> duration;
    std::unique_ptr<Source> source;
    bool seekable;
};

// Decodes `body` when given, the file at `path` otherwise; blocking.
std::expected<CreatedSource, std::string> create_source(AudioBody body, const std::string& path, float db,
                                                        float normalized);

} // namespace halvix::commands::audio
