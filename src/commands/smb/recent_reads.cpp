/*
 * Holds recently read steps behind one mutex: both public calls drop expired entries first, and
 * new ones go in at the back, so expiry only has to look at the front.
 */
#include "commands/smb/recent_reads.hpp"

#include <algorithm>

namespace halvix::commands::smb {

void RecentReads::drop_expired() {
    auto now = Clock::now();
    while (!entries_.empty() && now - entries_.front().kept_at >= keep_time)
        entries_.pop_front();
}

void RecentReads::keep(std::string key, ReadStep step) {
    std::lock_guard lock(mutex_);
    drop_expired();
    if (auto same = std::ranges::find(entries_, key, &Entry::key); same != entries_.end())
        entries_.erase(same);
    // Tested after the same key was erased, so replacing a step in a full cache evicts no other.
    if (entries_.size() == capacity)
        entries_.pop_front();
    entries_.push_back({std::move(key), std::make_shared<const ReadStep>(std::move(step)), Clock::now()});
}

std::shared_ptr<const ReadStep> RecentReads::find(const std::string& key) {
    std::lock_guard lock(mutex_);
    drop_expired();
    auto found = std::ranges::find(entries_, key, &Entry::key);
    return found == entries_.end() ? nullptr : found->step;
}

} // namespace halvix::commands::smb
