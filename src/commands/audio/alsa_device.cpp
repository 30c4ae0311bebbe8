// ALSA playback: hardware parameter negotiation, blocking writes with underrun recovery, pause.
#include "commands/audio/alsa_device.hpp"

#include <array>
#include <cerrno>
#include <utility>

#include <alsa/asoundlib.h>

namespace halvix::commands::audio {

namespace {

struct HwParams {
    snd_pcm_hw_params_t* params = nullptr;
    HwParams() { snd_pcm_hw_params_malloc(&params); }
    ~HwParams() { snd_pcm_hw_params_free(params); }
};

} // namespace

AlsaDevice::AlsaDevice(snd_pcm_t* pcm, DeviceFormat format, bool can_pause)
    : pcm_(pcm), format_(format), can_pause_(can_pause) {}

AlsaDevice::~AlsaDevice() {
    snd_pcm_close(pcm_);
}

std::expected<std::unique_ptr<AlsaDevice>, std::string> AlsaDevice::open_default(int rate, int channels) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return std::unexpected(std::string("Could not find any output device"));
    auto failure = [pcm](const char* text) {
        snd_pcm_close(pcm);
        return std::unexpected(std::string(text));
    };
    HwParams hw;
    if (snd_pcm_hw_params_any(pcm, hw.params) < 0)
        return failure("Failed to get the config for the given device");
    unsigned max_channels = 0;
    if (snd_pcm_hw_params_get_channels_max(hw.params, &max_channels) < 0)
        return failure("Could not list supported configs for the device. Maybe its disconnected?");

    static constexpr std::array<std::pair<snd_pcm_format_t, AVSampleFormat>, 3> formats = {{
        {SND_PCM_FORMAT_FLOAT_LE, AV_SAMPLE_FMT_FLT},
        {SND_PCM_FORMAT_S32_LE, AV_SAMPLE_FMT_S32},
        {SND_PCM_FORMAT_S16_LE, AV_SAMPLE_FMT_S16},
    }};
    const std::pair<snd_pcm_format_t, AVSampleFormat>* chosen = nullptr;
    for (const auto& f : formats)
        if (snd_pcm_hw_params_test_format(pcm, hw.params, f.first) == 0) {
            chosen = &f;
            break;
        }
    if (!chosen)
        return failure("The device's sample format is not supported");

    unsigned wanted_rate = static_cast<unsigned>(rate);
    unsigned wanted_channels = static_cast<unsigned>(channels);
    unsigned buffer_us = 100'000, period_us = 25'000;
    if (snd_pcm_hw_params_set_access(pcm, hw.params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw.params, chosen->first) < 0 ||
        snd_pcm_hw_params_set_channels_near(pcm, hw.params, &wanted_channels) < 0 ||
        snd_pcm_hw_params_set_rate_near(pcm, hw.params, &wanted_rate, nullptr) < 0 ||
        snd_pcm_hw_params_set_buffer_time_near(pcm, hw.params, &buffer_us, nullptr) < 0 ||
        snd_pcm_hw_params_set_period_time_near(pcm, hw.params, &period_us, nullptr) < 0 ||
        snd_pcm_hw_params(pcm, hw.params) < 0)
        return failure("Error opening the stream with the OS");
    const bool can_pause = snd_pcm_hw_params_can_pause(hw.params) == 1;
    if (snd_pcm_prepare(pcm) < 0)
        return failure("Could not start playing the stream");
    DeviceFormat format{static_cast<int>(wanted_rate), static_cast<int>(wanted_channels), chosen->second};
    return std::unique_ptr<AlsaDevice>(new AlsaDevice(pcm, format, can_pause));
}

std::expected<void, std::string> AlsaDevice::write(const std::uint8_t* frames, std::size_t count) {
    const auto frame_bytes = static_cast<std::size_t>(snd_pcm_frames_to_bytes(pcm_, 1));
    while (count > 0) {
        auto state = snd_pcm_state(pcm_);
        if (state == SND_PCM_STATE_SETUP || state == SND_PCM_STATE_XRUN)
            snd_pcm_prepare(pcm_);
        auto n = snd_pcm_writei(pcm_, frames, count);
        if (n >= 0) {
            frames += static_cast<std::size_t>(n) * frame_bytes;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n == -EAGAIN)
            continue;
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0)
            return std::unexpected(std::string(snd_strerror(static_cast<int>(n))));
    }
    return {};
}

void AlsaDevice::pause() {
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING)
        return;
    if (!can_pause_ || snd_pcm_pause(pcm_, 1) < 0)
        snd_pcm_drop(pcm_);
}

void AlsaDevice::resume() {
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED)
        snd_pcm_pause(pcm_, 0);
}

void AlsaDevice::discard() {
    snd_pcm_drop(pcm_);
}

void AlsaDevice::drain() {
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING || snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED)
        snd_pcm_drain(pcm_);
}

} // namespace halvix::commands::audio
