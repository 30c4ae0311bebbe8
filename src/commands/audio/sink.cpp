// Opening the output on first use.
#include "commands/audio/sink.hpp"

#include <algorithm>

#include "commands/audio/output_player.hpp"

namespace halvix::commands::audio {

Outcome<> get_or_init_sink(AudioPlayerInner& inner, const Source& first) {
    if (inner.output_player && !inner.output_player->failed())
        return {};
    // A player whose device failed is replaced, keeping its volume.
    const float volume = inner.output_player ? inner.output_player->volume() : 1.0f;
    auto device = AlsaDevice::open_default(std::max(first.sample_rate(), 44'100),
                                           std::max(first.layout().nb_channels, 2));
    if (!device)
        return fail(device.error());
    auto player = OutputPlayer::start(std::move(*device));
    if (!player)
        return fail(player.error());
    (*player)->set_volume(volume);
    inner.output_player = std::move(*player);
    return {};
}

} // namespace halvix::commands::audio
