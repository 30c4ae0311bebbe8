// Opening the output on first use.
#include "commands/audio/sink.hpp"

#include <algorithm>

#include "commands/audio/output_player.hpp"

namespace halvix::commands::audio {

Outcome<> get_or_init_sink(AudioPlayerInner& inner, const Source& first) {
    if (inner.output_player)
        return {};
    auto device = AlsaDevice::open_default(std::max(first.sample_rate(), 44'100),
                                           std::max(first.layout().nb_channels, 2));
    if (!device)
        return fail(device.error());
    auto player = OutputPlayer::start(std::move(*device));
    if (!player)
        return fail(player.error());
    inner.output_player = std::move(*player);
    return {};
}

} // namespace halvix::commands::audio
