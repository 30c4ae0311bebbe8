// The containers and codecs the player accepts; FFmpeg can read more, but the player refuses them.
#pragma once

#include <string_view>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace halvix::commands::audio {

// `name` is the demuxer's name as FFmpeg reports it (a comma-separated family such as "matroska,webm").
bool container_allowed(std::string_view name);
bool codec_allowed(AVCodecID codec);

} // namespace halvix::commands::audio
