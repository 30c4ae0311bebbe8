// The player's allow-list of demuxers and decoders.
#include "commands/audio/formats.hpp"

#include <algorithm>
#include <array>

namespace halvix::commands::audio {

// The whole string must match, so "matroska,webm" passes while "webm" alone is refused: a demuxer
// family is one entry, not a list to split. The array's length is written out, so a new name needs
// the count raised with it; a count raised alone would leave an empty entry that matches an empty
// name.
bool container_allowed(std::string_view name) {
    // "mp3" is FFmpeg's demuxer for every MPEG audio layer.
    static constexpr std::array<std::string_view, 9> allowed = {
        "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "ogg", "caf", "wav", "aiff", "mp3", "flac", "aac"};
    return std::ranges::find(allowed, name) != allowed.end();
}

bool codec_allowed(AVCodecID codec) {
    // The length is deduced from the list, so adding a codec needs no count. PCM ids are separate
    // for each sample format and byte order, and each one must be listed to be accepted.
    static constexpr std::array allowed = {
        AV_CODEC_ID_MP1,          AV_CODEC_ID_MP2,       AV_CODEC_ID_MP3,       AV_CODEC_ID_AAC,
        AV_CODEC_ID_ALAC,         AV_CODEC_ID_FLAC,      AV_CODEC_ID_VORBIS,    AV_CODEC_ID_ADPCM_IMA_WAV,
        AV_CODEC_ID_ADPCM_IMA_QT, AV_CODEC_ID_ADPCM_MS,  AV_CODEC_ID_PCM_ALAW,  AV_CODEC_ID_PCM_MULAW,
        AV_CODEC_ID_PCM_S8,       AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE,
        AV_CODEC_ID_PCM_U16LE,    AV_CODEC_ID_PCM_U16BE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE,
        AV_CODEC_ID_PCM_U24LE,    AV_CODEC_ID_PCM_U24BE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE,
        AV_CODEC_ID_PCM_U32LE,    AV_CODEC_ID_PCM_U32BE, AV_CODEC_ID_PCM_S64LE, AV_CODEC_ID_PCM_S64BE,
        AV_CODEC_ID_PCM_F16LE,    AV_CODEC_ID_PCM_F24LE, AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE,
        AV_CODEC_ID_PCM_F64LE,    AV_CODEC_ID_PCM_F64BE,
    };
    return std::ranges::find(allowed, codec) != allowed.end();
}

} // namespace halvix::commands::audio
