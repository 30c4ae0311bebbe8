// The player's shared state and the records it exchanges with the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"

namespace halvix::commands::audio {

class OutputPlayer;

struct TrackItem {
    std::string url, id, title, artist, album, artwork;

    // An object with the six keys (others skipped) or an array of exactly six texts.
    static std::expected<TrackItem, std::string> from_json_arg(const json& value);
};
void to_json(json& out, const TrackItem& track);

struct VolumeResult {
    float volume;
};
struct PositionResult {
    double position, duration;
};
struct PlaylistResult {
    std::vector<TrackItem> tracks;
};
struct CurrentTrackResult {
    std::optional<TrackItem> track;
    int index;
};
struct TransportInfoResult {
    std::string state;
};
struct AmplifySettings {
    float db, normalized;
};
void to_json(json& out, const VolumeResult& r);
void to_json(json& out, const PositionResult& r);
void to_json(json& out, const PlaylistResult& r);
void to_json(json& out, const CurrentTrackResult& r);
void to_json(json& out, const TransportInfoResult& r);
void to_json(json& out, const AmplifySettings& r);

// Whole seconds and nanoseconds: wide enough for any seek target below 2^64 seconds.
struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0; // below 1,000,000,000

    static Duration from(std::chrono::nanoseconds value);
    // Saturates at the largest value instead of wrapping.
    Duration plus(std::chrono::nanoseconds elapsed) const;
    // Saturates at the largest count of nanoseconds the decoders take.
    std::chrono::nanoseconds to_nanoseconds() const;
    double seconds() const { return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9; }
    bool operator==(const Duration&) const = default;
};

struct AudioPlayerInner {
    AudioPlayerInner();
    ~AudioPlayerInner();

    std::vector<TrackItem> track_list;
    // The opened default device and the gapless queue player on it, in one: both exist or neither.
    std::unique_ptr<OutputPlayer> output_player;
    Duration position_offset;
    std::optional<Duration> current_duration;
    std::optional<std::chrono::steady_clock::time_point> started_at;
    std::optional<Duration> next_duration;
    std::size_t current_index = 0;
    std::size_t queued_count = 0;
    float amplify_decibel = 0.0f;
    float amplify_normalized = 1.0f;
    bool is_paused = false;
    bool is_seekable = false;
};

// One lock around the player's record; made once at start-up with the start values.
struct AudioPlayerState {
    std::mutex lock;
    AudioPlayerInner inner;
};

} // namespace halvix::commands::audio
