// The native player's commands, one function each; the dispatcher decodes their arguments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "commands/audio/player_state.hpp"
#include "error.hpp"

namespace halvix::commands::audio {

// Declares the player's operations as free functions that all take the shared AudioPlayerState by
// reference first and report through an Outcome. That is the shape command_binding.hpp works with:
// a State marker supplies the first argument, and reply_with answers an empty Outcome with null
// and any other with its value as JSON.
Outcome<> play(AudioPlayerState& state);
Outcome<> pause(AudioPlayerState& state);
Outcome<> stop(AudioPlayerState& state);
Outcome<> seek(AudioPlayerState& state, double position);
Outcome<> seek_index(AudioPlayerState& state, std::size_t index);
// Both texts have the same type, so only their order tells them apart: path first, then id, as in
// load_next.
Outcome<> load(AudioPlayerState& state, const std::string& path, const std::string& id);
Outcome<> load_next(AudioPlayerState& state, const std::string& path, const std::string& id);
Outcome<> set_volume(AudioPlayerState& state, float volume);
Outcome<VolumeResult> get_volume(AudioPlayerState& state);
Outcome<PositionResult> get_position(AudioPlayerState& state);
Outcome<> set_playlist(AudioPlayerState& state, std::vector<TrackItem> tracks, std::size_t index,
                       bool auto_play);
Outcome<> add_to_playlist(AudioPlayerState& state, std::vector<TrackItem> tracks);
Outcome<PlaylistResult> get_playlist(AudioPlayerState& state);
Outcome<CurrentTrackResult> get_current_track(AudioPlayerState& state);
Outcome<TransportInfoResult> get_transport_info(AudioPlayerState& state);
Outcome<AmplifySettings> get_amplify_settings(AudioPlayerState& state);
// Takes two separate floats, not the AmplifySettings the getter returns; swapped arguments would
// still compile.
Outcome<> set_amplify_settings(AudioPlayerState& state, float db, float normalized);

} // namespace halvix::commands::audio
