// ALSA playback: hardware parameter negotiation, writes with underrun recovery, pause, play-out.
// The device is opened, written and played out in bounded time, so a busy device, or a sound
// server that accepts the connection and then never answers, fails instead of holding the player.
#include "commands/audio/alsa_device.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include <alsa/asoundlib.h>

namespace halvix::commands::audio {

namespace {

constexpr std::string_view lost_text = "the device is still busy with an earlier play-out";

// An opening or a play-out that has not finished by then is given up, and a device that takes no
// frame for this long while frames wait has stopped for good; the normal ones take milliseconds.
constexpr std::chrono::seconds time_limit{5};

struct HwParams {
    snd_pcm_hw_params_t* params = nullptr;
    HwParams() { snd_pcm_hw_params_malloc(&params); }
    ~HwParams() { snd_pcm_hw_params_free(params); }
};

// ALSA calls cannot be interrupted: one that may hang runs on a thread of its own, which a caller
// that stops waiting leaves behind. Whatever it returns late is released when it ends (an opened
// device is closed again at once).
template <class Work>
std::optional<std::invoke_result_t<Work&>> within(std::chrono::seconds limit, Work work) {
    using Result = std::invoke_result_t<Work&>;
    struct Pending {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<Result> result;
    };
    auto pending = std::make_shared<Pending>();
    try {
        std::thread([pending, work = std::move(work)]() mutable {
            auto result = work();
            std::lock_guard lock(pending->mutex);
            pending->result = std::move(result);
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->finished.wait_for(lock, limit, [&] { return pending->result.has_value(); }))
        return std::nullopt;
    return std::move(pending->result);
}

} // namespace

AlsaDevice::AlsaDevice(snd_pcm_t* pcm, DeviceFormat format, bool can_pause)
    : pcm_(pcm, snd_pcm_close), format_(format), can_pause_(can_pause) {}

AlsaDevice::~AlsaDevice() = default;

std::expected<std::unique_ptr<AlsaDevice>, std::string> AlsaDevice::open_default(int rate, int channels) {
    auto opened = within(time_limit, [rate, channels] { return open_now(rate, channels); });
    if (!opened)
        return std::unexpected(std::string("Error opening the stream with the OS"));
    return std::move(*opened);
}

std::expected<std::unique_ptr<AlsaDevice>, std::string> AlsaDevice::open_now(int rate, int channels) {
    snd_pcm_t* pcm = nullptr;
    if (int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); error < 0)
        return std::unexpected(std::string(error == -EBUSY || error == -EAGAIN
                                               ? "Error opening the stream with the OS"
                                               : "Could not find any output device"));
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
    if (lost_)
        return std::unexpected(std::string(lost_text));
    snd_pcm_t* pcm = pcm_.get();
    const auto frame_bytes = static_cast<std::size_t>(snd_pcm_frames_to_bytes(pcm, 1));
    auto last_progress = std::chrono::steady_clock::now();
    while (count > 0) {
        auto state = snd_pcm_state(pcm);
        if (state == SND_PCM_STATE_SETUP || state == SND_PCM_STATE_XRUN)
            snd_pcm_prepare(pcm);
        auto n = snd_pcm_writei(pcm, frames, count);
        if (n > 0) {
            frames += static_cast<std::size_t>(n) * frame_bytes;
            count -= static_cast<std::size_t>(n);
            last_progress = std::chrono::steady_clock::now();
            continue;
        }
        if (n == 0 || n == -EAGAIN) {
            // A stopped sound server keeps its connection open and never asks for more.
            if (std::chrono::steady_clock::now() - last_progress > time_limit)
                return std::unexpected("the device took no frames for " + std::to_string(time_limit.count()) +
                                       " s");
            snd_pcm_wait(pcm, 100);
            continue;
        }
        if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0)
            return std::unexpected(std::string(snd_strerror(static_cast<int>(n))));
    }
    return {};
}

void AlsaDevice::pause() {
    snd_pcm_t* pcm = pcm_.get();
    if (lost_ || snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING)
        return;
    if (!can_pause_ || snd_pcm_pause(pcm, 1) < 0)
        snd_pcm_drop(pcm);
}

void AlsaDevice::resume() {
    if (!lost_ && snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PAUSED)
        snd_pcm_pause(pcm_.get(), 0);
}

void AlsaDevice::discard() {
    if (!lost_)
        snd_pcm_drop(pcm_.get());
}

std::expected<void, std::string> AlsaDevice::drain() {
    if (lost_)
        return std::unexpected(std::string(lost_text));
    // Draining without blocking only starts it, and a file device writes out its last frames only
    // at the end of a real drain. The drain holds its own handle of the device: one left behind
    // closes it when it ends.
    auto drained = within(time_limit, [pcm = pcm_] {
        auto state = snd_pcm_state(pcm.get());
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED)
            return true;
        snd_pcm_nonblock(pcm.get(), 0);
        snd_pcm_drain(pcm.get());
        snd_pcm_nonblock(pcm.get(), 1);
        return true;
    });
    if (drained)
        return {};
    lost_ = true;
    return std::unexpected("the device did not finish playing out in " + std::to_string(time_limit.count()) +
                           " s");
}

} // namespace halvix::commands::audio
