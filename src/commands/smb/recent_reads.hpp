// The bytes that short range answers of the proxy read a moment ago. A range shorter than one
// 64 KiB step is read as a whole step, which is kept here for a moment: the page's tag reader
// follows its one-byte probe of a file with a read of the file's first bytes, and that read is
// then answered from memory, without a round trip to the share.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace halvix::commands::smb {

struct ReadStep {
    std::uint64_t file_size = 0; // as the open reported it
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;

    // True when the step holds every byte from start up to, not including, bound.
    bool holds(std::uint64_t start, std::uint64_t bound) const {
        return start <= bound && start >= offset && bound - offset <= bytes.size();
    }
};

class RecentReads {
public:
    // A file changed on the share within this time may still be answered as it was.
    static constexpr auto keep_time = std::chrono::seconds(2);
    static constexpr std::size_t capacity = 64;

    // Replaces the step kept under the key.
    void keep(std::string key, ReadStep step);
    // The step kept under the key, unless it was kept longer than the keep time ago.
    std::shared_ptr<const ReadStep> find(const std::string& key);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::string key;
        std::shared_ptr<const ReadStep> step;
        Clock::time_point kept_at;
    };
    // Under the lock.
    void drop_expired();

    std::mutex mutex_;
    std::deque<Entry> entries_; // oldest first
};

} // namespace halvix::commands::smb
