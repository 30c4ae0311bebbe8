// Transport, seek, volume and amplification commands: each holds the lock for its whole body.
#include <algorithm>
#include <cmath>
#include <limits>

#include "commands/audio/commands.hpp"
#include "commands/audio/output_player.hpp"
#include "commands/audio/player_lock.hpp"
#include "commands/audio/transport_steps.hpp"

namespace halvix::commands::audio {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds to a duration, rounded to the nearest nanosecond.
std::expected<Duration, std::string> duration_from_seconds(double seconds) {
    // NaN and -0.0 both pass this test, as neither compares below 0; NaN is caught by the next
    // check.
    if (seconds < 0)
        return std::unexpected(std::string("cannot convert float seconds to Duration: value is negative"));
    constexpr double limit = 18446744073709551616.0; // 2^64
    // Written as a negated comparison because every comparison with NaN is false, so NaN is
    // refused here together with values of 2^64 and above. It also keeps the cast of the whole
    // part to 64 bits within range.
    if (!(seconds < limit))
        return std::unexpected(
            std::string("cannot convert float seconds to Duration: value is either too big or NaN"));
    const double whole = std::floor(seconds);
    auto nanos = static_cast<std::uint64_t>(std::llround((seconds - whole) * 1e9));
    auto secs = static_cast<std::uint64_t>(whole);
    // Rounding can fill a whole second: 1.9999999999 leaves 999,999,999.9 ns, which rounds to
    // 1,000,000,000 and is carried, giving 2 s and 0 ns.
    if (nanos >= 1'000'000'000) {
        // The carry must not wrap the seconds round to 0.
        if (secs == std::numeric_limits<std::uint64_t>::max())
            return std::unexpected(
                std::string("cannot convert float seconds to Duration: value is either too big or NaN"));
        ++secs;
        nanos = 0;
    }
    return Duration{secs, static_cast<std::uint32_t>(nanos)};
}

} // namespace

// The position is kept in two parts: `position_offset` holds the time gathered so far, and
// `started_at` marks the start of the span now playing. Pausing folds that span into the offset:
// with an offset of 30 s and a start 12 s ago, the record holds 42 s and no start.
void pause_locked(AudioPlayerInner& inner) {
    if (inner.is_paused)
        return;
    if (inner.output_player)
        inner.output_player->pause();
    inner.is_paused = true;
    if (inner.started_at)
        inner.position_offset = inner.position_offset.plus(Clock::now() - *inner.started_at);
    // Cleared only after the sum above has read it; from here the offset alone holds the position.
    inner.started_at.reset();
}

// The player itself stays in the record, so its volume outlasts a stop and `get_or_init_sink` can
// use it again. The track list and the amplification settings are left alone too.
void stop_locked(AudioPlayerInner& inner) {
    if (inner.output_player)
        inner.output_player->stop();
    inner.position_offset = {};
    inner.started_at.reset();
    inner.current_duration.reset();
    inner.next_duration.reset();
    // With the flag down, `play` after a stop returns at once and starts no clock.
    inner.is_paused = false;
    inner.queued_count = 0;
}

Outcome<> play(AudioPlayerState& state) {
    return with_player(state, [](AudioPlayerInner& inner) -> Outcome<> {
        // This command only resumes; when nothing is paused it must not restart the clock, or the
        // span since `started_at` would be lost.
        if (!inner.is_paused)
            return {};
        if (inner.output_player)
            inner.output_player->play();
        inner.is_paused = false;
        // A new span opens on top of the offset that the pause stored, so the paused time is not
        // counted.
        inner.started_at = Clock::now();
        return {};
    });
}

Outcome<> pause(AudioPlayerState& state) {
    return with_player(state, [](AudioPlayerInner& inner) -> Outcome<> {
        pause_locked(inner);
        return {};
    });
}

Outcome<> stop(AudioPlayerState& state) {
    return with_player(state, [](AudioPlayerInner& inner) -> Outcome<> {
        stop_locked(inner);
        return {};
    });
}

Outcome<> seek(AudioPlayerState& state, double position) {
    return with_player(state, [position](AudioPlayerInner& inner) -> Outcome<> {
        if (!inner.is_seekable)
            return fail("Seeking is not supported for this audio source");
        auto target = duration_from_seconds(position);
        if (!target)
            return fail(target.error());
        // The player moves first, so a seek it refuses leaves the recorded position as it was.
        // Without a player the position is just recorded.
        if (inner.output_player)
            if (auto done = inner.output_player->try_seek(target->to_nanoseconds()); !done)
                return fail("Seek failed: " + done.error());
        // The target replaces the offset rather than adding to it, so the running span must start
        // afresh as well; while paused, the clock stays stopped until `play`.
        inner.position_offset = *target;
        if (inner.is_paused)
            inner.started_at.reset();
        else
            inner.started_at = Clock::now();
        return {};
    });
}

Outcome<TransportInfoResult> get_transport_info(AudioPlayerState& state) {
    return with_player(state, [](AudioPlayerInner& inner) -> Outcome<TransportInfoResult> {
        // These tests come before the pause flag, so a paused record with an empty track list
        // still reports STOPPED.
        if (!inner.output_player || inner.track_list.empty() || inner.output_player->is_stopped())
            return TransportInfoResult{"STOPPED"};
        return TransportInfoResult{inner.is_paused ? "PAUSED" : "PLAYING"};
    });
}

Outcome<VolumeResult> get_volume(AudioPlayerState& state) {
    return with_player(state, [](AudioPlayerInner& inner) -> Outcome<VolumeResult> {
        // The player holds a factor and the command speaks in percent, so 0.5 is reported as 50.
        // Before a player exists the answer is 100, matching the 1.0 that `get_or_init_sink` gives
        // the first one.
        return VolumeResult{inner.output_player ? inner.output_player->volume() * 100.0f : 100.0f};
    });
}

Outcome<> set_volume(AudioPlayerState& state, float volume) {
    return with_player(state, [volume](AudioPlayerInner& inner) -> Outcome<> {
        if (inner.output_player)
            inner.output_player->set_volume(volume / 100.0f);
        return {};
    });
}

Outcome<AmplifySettings> get_amplify_settings(AudioPlayerState& state) {
    return with_player(state, [](AudioPlayerInner& inner) -> Outcome<AmplifySettings> {
        return AmplifySettings{inner.amplify_decibel, inner.amplify_normalized};
    });
}

Outcome<> set_amplify_settings(AudioPlayerState& state, float db, float normalized) {
    return with_player(state, [db, normalized](AudioPlayerInner& inner) -> Outcome<> {
        // Only the record changes here: a `Source` fixes its factors when it is built, so one
        // already made keeps its old ones. The bounds of -40 and 40 dB come out of `decibel_gain`
        // as about 0.01 and 100.
        inner.amplify_decibel = std::clamp(db, -40.0f, 40.0f);
        inner.amplify_normalized = std::clamp(normalized, 0.0f, 1.0f);
        return {};
    });
}

} // namespace halvix::commands::audio
