// The one way a command reaches the player's record: under its lock, with a failure inside
// answered as an error after the record's invariants are put right, so the lock is never left
// in a state that refuses every later command.
#pragma once

#include <exception>
#include <mutex>
#include <string>

#include "commands/audio/player_state.hpp"

namespace halvix::commands::audio {

// Brings the bookkeeping back in line with the output after a command stopped half-way.
void restore_invariants(AudioPlayerInner& inner);

template <class Body> auto with_player(AudioPlayerState& state, Body&& body) -> decltype(body(state.inner)) {
    std::lock_guard lock(state.lock);
    try {
        return body(state.inner);
    } catch (const std::exception& e) {
        restore_invariants(state.inner);
        return fail(std::string("internal error: ") + e.what());
    }
}

} // namespace halvix::commands::audio
