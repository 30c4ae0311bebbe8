// The player record's lifetime, its duration arithmetic and the repair after a failed command.
#include "commands/audio/player_lock.hpp"

#include <limits>

#include "commands/audio/output_player.hpp"

namespace halvix::commands::audio {

namespace {
constexpr std::uint64_t nanos_per_second = 1'000'000'000;
}

// Defined here, where OutputPlayer is a complete type; the header only declares it, and the
// unique_ptr member needs the full type to delete it.
AudioPlayerInner::AudioPlayerInner() = default;
AudioPlayerInner::~AudioPlayerInner() = default;

Duration Duration::from(std::chrono::nanoseconds value) {
    // Negative values become zero. 1,500,000,000 ns gives 1 second and 500,000,000 nanos.
    auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(value.count(), 0));
    return {n / nanos_per_second, static_cast<std::uint32_t>(n % nanos_per_second)};
}

Duration Duration::plus(std::chrono::nanoseconds elapsed) const {
    Duration add = from(elapsed);
    std::uint64_t nanos_sum = std::uint64_t(nanos) + add.nanos;
    std::uint64_t carry = nanos_sum / nanos_per_second;
    // Comparing by subtraction avoids the wrap that the sum itself could have. For the carry,
    // 700,000,000 + 600,000,000 nanos gives 1 second and 300,000,000 left.
    if (secs > std::numeric_limits<std::uint64_t>::max() - add.secs - carry)
        return {std::numeric_limits<std::uint64_t>::max(), static_cast<std::uint32_t>(nanos_per_second - 1)};
    return {secs + add.secs + carry, static_cast<std::uint32_t>(nanos_sum % nanos_per_second)};
}

std::chrono::nanoseconds Duration::to_nanoseconds() const {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // The quotient is 9,223,372,036, so seconds above 9,223,372,035 saturate. Stopping one second
    // short leaves room for any nanos below a full second.
    if (secs > static_cast<std::uint64_t>(max) / nanos_per_second - 1)
        return std::chrono::nanoseconds(max);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(secs * nanos_per_second + nanos));
}

void restore_invariants(AudioPlayerInner& inner) {
    if (inner.is_paused)
        inner.started_at.reset();
    if (!inner.output_player || inner.output_player->is_stopped()) {
        inner.queued_count = 0;
    } else {
        // More queued than noted means an append went unrecorded; fewer is a hand-over still to notice.
        inner.queued_count = std::max(inner.queued_count, inner.output_player->len());
    }
    // With fewer than two sources no track follows the current one, so a duration noted for it
    // would be stale.
    if (inner.queued_count < 2)
        inner.next_duration.reset();
}

} // namespace halvix::commands::audio
