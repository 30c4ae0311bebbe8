// The system's default ALSA playback device, opened once with a format chosen for the first
// source and written from the output thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/samplefmt.h>
}

struct _snd_pcm;

namespace halvix::commands::audio {

struct DeviceFormat {
    int rate;
    int channels;
    AVSampleFormat sample_format; // interleaved
};

class AlsaDevice {
public:
    // Opens "default" with the rate and channel count nearest to those asked for, in the first of
    // float, 32-bit and 16-bit samples the device takes. Fails with the output's own texts, also
    // when the device is busy or does not answer in time.
    static std::expected<std::unique_ptr<AlsaDevice>, std::string> open_default(int rate, int channels);
    ~AlsaDevice();
    AlsaDevice(const AlsaDevice&) = delete;
    AlsaDevice& operator=(const AlsaDevice&) = delete;

    const DeviceFormat& format() const { return format_; }
    // Waits until the device has taken every frame; an underrun is recovered from, not reported.
    // The device's error text when it cannot go on (the device or the sound server is gone, or
    // has stopped taking frames).
    std::expected<void, std::string> write(const std::uint8_t* frames, std::size_t count);
    // Holds what is buffered (where the device can pause) or discards it.
    void pause();
    void resume();
    // Discards what is buffered; the next write starts the device again.
    void discard();
    // Plays out what is buffered, or fails when that has not finished in the writes' time: the
    // device is then left to the unfinished play-out, and every later call fails or does nothing.
    std::expected<void, std::string> drain();

private:
    AlsaDevice(_snd_pcm* pcm, DeviceFormat format, bool can_pause);
    static std::expected<std::unique_ptr<AlsaDevice>, std::string> open_now(int rate, int channels);
    std::shared_ptr<_snd_pcm> pcm_;
    DeviceFormat format_;
    bool can_pause_;
    bool lost_ = false;
};

} // namespace halvix::commands::audio
