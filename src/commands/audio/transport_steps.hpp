// The bodies of `pause` and `stop` on the locked record, also run as steps of the playlist commands.
#pragma once

#include "commands/audio/player_state.hpp"

namespace halvix::commands::audio {

void pause_locked(AudioPlayerInner& inner);
void stop_locked(AudioPlayerInner& inner);

} // namespace halvix::commands::audio
