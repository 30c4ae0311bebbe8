// The audio thread and its queue. Sources are touched only by the audio thread once appended;
// the other threads set flags under the mutex and the thread acts on them between blocks.
#include "commands/audio/output_player.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "commands/audio/ffmpeg_library.hpp"
#include "console.hpp"

namespace halvix::commands::audio {

// A queued source with its conversion from its own rate and layout to the device's.
struct OutputPlayer::Entry {
    std::unique_ptr<Source> source;
    // Null when the converter could not be set up; convert() then yields 0 frames and the source
    // runs to its end without sound.
    SwrContext* converter = nullptr;
    // Both buffers are kept between blocks so that their storage is reused.
    std::vector<float> scaled;
    std::vector<std::uint8_t> converted;

    // The output side uses the default layout for the device's channel count. Since convert()
    // passes a single output pointer, the device's sample format has to be an interleaved one.
    Entry(std::unique_ptr<Source> s, const DeviceFormat& device) : source(std::move(s)) {
        AVChannelLayout out{};
        ffmpeg().av_channel_layout_default(&out, device.channels);
        // FFmpeg 5.1 takes the layouts by non-const pointer but only reads them.
        ffmpeg().swr_alloc_set_opts2(&converter, &out, device.sample_format, device.rate,
                                     const_cast<AVChannelLayout*>(&source->layout()), AV_SAMPLE_FMT_FLT,
                                     source->sample_rate(), 0, nullptr);
        ffmpeg().av_channel_layout_uninit(&out);
        if (converter && ffmpeg().swr_init(converter) < 0)
            ffmpeg().swr_free(&converter);
    }
    ~Entry() { ffmpeg().swr_free(&converter); }

    // Converts interleaved source frames (none: the resampler's tail) into `converted`; the count.
    int convert(const float* frames, int count, const DeviceFormat& device) {
        if (!converter)
            return 0;
        // The estimate covers frames the resampler still holds, and 16 more are added as margin.
        // An estimate of 1024 gives 1040 frames, which for two channels of 2-byte samples is 4160
        // bytes.
        const int capacity = ffmpeg().swr_get_out_samples(converter, count) + 16;
        converted.resize(static_cast<std::size_t>(capacity) * device.channels *
                         ffmpeg().av_get_bytes_per_sample(device.sample_format));
        std::uint8_t* out = converted.data();
        const auto* in = reinterpret_cast<const std::uint8_t*>(frames);
        // A null input with a count of 0 makes swresample flush its remaining frames; a negative
        // result is an error.
        return ffmpeg().swr_convert(converter, &out, capacity, frames ? &in : nullptr, count);
    }

    void restart_conversion() {
        // Initialising again drops the frames held from before a seek, which would otherwise sound
        // at the new position.
        if (converter)
            ffmpeg().swr_init(converter);
    }
};

OutputPlayer::OutputPlayer(std::unique_ptr<AlsaDevice> device) : device_(std::move(device)) {}

std::expected<std::unique_ptr<OutputPlayer>, std::string>
OutputPlayer::start(std::unique_ptr<AlsaDevice> device) {
    std::unique_ptr<OutputPlayer> player(new OutputPlayer(std::move(device)));
    try {
        // The thread keeps a raw pointer, which stays valid because the player lives on the heap
        // and its destructor joins the thread before any member is destroyed.
        player->thread_ = std::thread([p = player.get()] { p->run(); });
    } catch (const std::system_error&) {
        return std::unexpected(std::string("Could not start playing the stream"));
    }
    return player;
}

OutputPlayer::~OutputPlayer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the change cannot fall between the audio thread's check of
        // its condition and its going to sleep.
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void OutputPlayer::append(std::unique_ptr<Source> source) {
    // The converter is built before the mutex is taken, so the audio thread is not held up by it.
    auto entry = std::make_unique<Entry>(std::move(source), device_->format());
    std::unique_lock lock(mutex_);
    // The audio thread empties the whole queue when it acts on a stop, so an entry added before
    // that would be dropped with the old ones.
    changed_.wait(lock, [this] { return !dropping_; });
    queue_.push_back(std::move(entry));
    stopped_ = false;
    changed_.notify_all();
}

void OutputPlayer::play() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
}

void OutputPlayer::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    changed_.notify_all();
}

void OutputPlayer::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // With an empty queue there is nothing to drop, and the next append need not wait.
    if (!queue_.empty())
        dropping_ = true;
    changed_.notify_all();
}

bool OutputPlayer::is_stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::expected<void, std::string> OutputPlayer::try_seek(std::chrono::nanoseconds position) {
    std::future<std::expected<void, std::string>> answer;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || dropping_)
            return {};
        seek_.emplace(SeekRequest{position, {}});
        answer = seek_->answer.get_future();
    }
    changed_.notify_all();
    // The wait happens without the mutex, which the audio thread needs in order to pick up the
    // request.
    return answer.get();
}

float OutputPlayer::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void OutputPlayer::set_volume(float volume) {
    std::lock_guard lock(mutex_);
    volume_ = volume;
}

std::size_t OutputPlayer::len() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool OutputPlayer::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

bool OutputPlayer::write_block(Entry& entry, std::span<const float> block, float volume) {
    const DeviceFormat& device = device_->format();
    const float* frames = nullptr;
    int count = 0;
    // An empty block marks the end of the source: frames stays null and count 0, so convert()
    // flushes the resampler's tail.
    if (!block.empty()) {
        frames = block.data();
        // Samples are interleaved, so 960 floats of a stereo source are 480 frames.
        count = static_cast<int>(block.size() / entry.source->layout().nb_channels);
        if (volume != 1.0f) {
            entry.scaled.resize(block.size());
            std::ranges::transform(block, entry.scaled.begin(), [volume](float x) { return x * volume; });
            frames = entry.scaled.data();
        }
    }
    const int converted = entry.convert(frames, count, device);
    // The resampler may take input without giving frames yet, so no output is not a device
    // failure; only a failed write returns false.
    if (converted <= 0)
        return true;
    auto written = device_->write(entry.converted.data(), static_cast<std::size_t>(converted));
    if (!written)
        console::print_error_line("AUDIO | Output | " + written.error());
    return written.has_value();
}

void OutputPlayer::give_up() {
    // Nothing more can be played on this device: the queue ends as a stop ends it, once.
    failed_ = true;
    stopped_ = true;
    dropping_ = true;
}

void OutputPlayer::run() {
    std::unique_lock lock(mutex_);
    // What the device was last told, known to this thread alone. A pause undone before the thread
    // looks leaves both flags equal and causes no device call.
    bool device_paused = false;
    while (true) {
        // The order below matters: quit, drop, seek, pause, then one block. Each step returns here
        // with the mutex held, so the flags are read afresh. A paused player still wakes for a
        // seek or a stop.
        changed_.wait(lock, [&] {
            return quit_ || dropping_ || seek_ || paused_ != device_paused ||
                   (!queue_.empty() && !paused_ && !failed_);
        });
        if (quit_)
            return;
        if (dropping_) {
            // The entries move to a local so that the sources are destroyed without the mutex;
            // they are gone before dropping_ is cleared and a waiting append continues.
            auto dropped = std::move(queue_);
            queue_.clear();
            lock.unlock();
            // Only this thread writes failed_, so it can be read here without the mutex.
            if (!failed_)
                device_->discard();
            dropped.clear();
            lock.lock();
            dropping_ = false;
            changed_.notify_all();
            continue;
        }
        if (seek_) {
            auto request = std::move(*seek_);
            seek_.reset();
            // A stop handled first may have emptied the queue since the request was made; the
            // caller is still waiting and must get its answer.
            if (queue_.empty()) {
                request.answer.set_value({});
                continue;
            }
            // The reference outlives the unlock because only this thread removes entries, and an
            // append does not move the Entry itself.
            Entry& front = *queue_.front();
            lock.unlock();
            auto result = front.source->seek(request.position);
            // A failed seek leaves the converter and the device's pending frames alone.
            if (result) {
                front.restart_conversion();
                device_->discard();
            }
            request.answer.set_value(std::move(result));
            lock.lock();
            continue;
        }
        if (paused_ != device_paused) {
            device_paused = paused_;
            lock.unlock();
            device_paused ? device_->pause() : device_->resume();
            lock.lock();
            continue;
        }
        // The wait condition leaves only one case here: a non-empty queue, not paused and not
        // failed. The volume is copied for one block, so a change is heard from the next block on.
        Entry& front = *queue_.front();
        const float volume = volume_;
        lock.unlock();
        auto block = front.source->next_block();
        const bool written = write_block(front, block, volume);
        lock.lock();
        if (!written) {
            give_up();
            continue;
        }
        // If a stop arrived while the block was being written, the drop step above removes the
        // front entry instead.
        if (block.empty() && !dropping_) {
            // The front source has ended: the next one's frames follow in the same stream.
            auto finished = std::move(queue_.front());
            queue_.pop_front();
            const bool empty = queue_.empty();
            lock.unlock();
            finished.reset();
            // Draining is only for the end of the queue; between two sources it would break the
            // gapless stream. The entry is already popped, so len() falls before the drain ends.
            auto drained = empty ? device_->drain() : std::expected<void, std::string>{};
            if (!drained)
                console::print_error_line("AUDIO | Output | " + drained.error());
            lock.lock();
            if (!drained)
                give_up();
        }
    }
}

} // namespace halvix::commands::audio
