// The source pipeline's decoding step: open, probe seeking, and the level and gain factors.
#include "commands/audio/source.hpp"

#include <algorithm>
#include <cmath>

namespace halvix::commands::audio {

float perceptual_level(float normalized) {
    const float v = std::clamp(normalized, 0.0f, 1.0f);
    float level = std::exp(6.9077554f * v) / 1000.0f;
    // Below a tenth the exponential would never reach silence; fall linearly to 0 instead.
    if (v < 0.1f)
        level = (10.0f * v) * level;
    return level;
}

float decibel_gain(float db) {
    return std::pow(2.0f, db * 0.05f * 3.321928f);
}

Source::Source(std::unique_ptr<Decoder> decoder, bool seekable, float level, float gain)
    : decoder_(std::move(decoder)), seekable_(seekable), level_(level), gain_(gain) {}

std::span<const float> Source::next_block() {
    auto decoded = decoder_->next_block();
    block_.resize(decoded.size());
    // Two steps in this order, as single-precision products, so the factors round the same way
    // for every source.
    std::ranges::transform(decoded, block_.begin(), [this](float x) { return (x * level_) * gain_; });
    return block_;
}

std::expected<void, std::string> Source::seek(std::chrono::nanoseconds position) {
    if (!seekable_)
        return std::unexpected(std::string("the source cannot seek"));
    return decoder_->seek(position);
}

std::expected<CreatedSource, std::string> create_source(AudioBody body, const std::string& path, float db,
                                                        float normalized) {
    auto decoder = Decoder::open(std::move(body), path);
    if (!decoder)
        return std::unexpected(decoder.error());
    auto duration = (*decoder)->duration();
    // The probe's own error is no failure: such a stream plays on from where it stands.
    const bool seekable = (*decoder)->seek(std::chrono::nanoseconds(0)).has_value();
    auto source = std::make_unique<Source>(std::move(*decoder), seekable, perceptual_level(normalized),
                                           decibel_gain(db));
    return CreatedSource{duration, std::move(source), seekable};
}

} // namespace halvix::commands::audio
