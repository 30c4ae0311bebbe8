// `get_or_init_sink`: the output device and its queue player, opened on first use and kept.
#pragma once

#include "commands/audio/player_state.hpp"
#include "commands/audio/source.hpp"
#include "error.hpp"

namespace halvix::commands::audio {

// With the lock held. The first source decides the device's rate and channel count (at least
// 44.1 kHz and stereo), so the common case plays without resampling; later sources are converted
// to it. A failure leaves the record as it was, and the next load tries again.
Outcome<> get_or_init_sink(AudioPlayerInner& inner, const Source& first);

} // namespace halvix::commands::audio
