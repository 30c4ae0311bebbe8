// The gapless queue player: one audio thread pulls frames from the front source, converts them to
// the device's format and writes them; when a source ends the next one continues in the same
// stream of frames. The controls below are the only way other threads reach that thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commands/audio/alsa_device.hpp"
#include "commands/audio/source.hpp"

namespace halvix::commands::audio {

class OutputPlayer {
public:
    // Starts the audio thread on the device; fails with "Could not start playing the stream".
    static std::expected<std::unique_ptr<OutputPlayer>, std::string>
    start(std::unique_ptr<AlsaDevice> device);
    ~OutputPlayer();
    OutputPlayer(const OutputPlayer&) = delete;
    OutputPlayer& operator=(const OutputPlayer&) = delete;

    // Adds the source at the end of the queue. On a stopped player it first waits until the
    // stopped sources have left the queue, then leaves the stopped state.
    void append(std::unique_ptr<Source> source);
    void play();
    void pause();
    // Ends the playing and every queued source; the player stands stopped until the next append.
    void stop();
    bool is_stopped() const;
    // Repositions the playing source once the audio thread has done so; success at once when the
    // queue is empty.
    std::expected<void, std::string> try_seek(std::chrono::nanoseconds position);
    float volume() const;
    void set_volume(float volume);
    // Sources in the queue, the playing one included.
    std::size_t len() const;
    // The device failed for good: playback stopped, and a new player must open the device again.
    bool failed() const;

    const DeviceFormat& device_format() const { return device_->format(); }

private:
    struct Entry;
    struct SeekRequest {
        std::chrono::nanoseconds position;
        std::promise<std::expected<void, std::string>> answer;
    };

    explicit OutputPlayer(std::unique_ptr<AlsaDevice> device);
    void run();
    // False once the device has failed.
    bool write_block(Entry& entry, std::span<const float> block, float volume);
    // With the mutex held, once the device has failed.
    void give_up();

    std::unique_ptr<AlsaDevice> device_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Entry>> queue_;
    std::optional<SeekRequest> seek_;
    float volume_ = 1.0f;
    bool paused_ = false;
    bool stopped_ = false;
    bool dropping_ = false; // a stop waits for the audio thread to drop the queue
    bool quit_ = false;
    bool failed_ = false;
    std::thread thread_;
};

} // namespace halvix::commands::audio
