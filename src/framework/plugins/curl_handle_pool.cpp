#include "framework/plugins/curl_handle_pool.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <vector>

namespace halvix::framework::plugins {

namespace {

using Clock = std::chrono::steady_clock;

// As many as the blocking pool runs exchanges at once; each idle one holds a descriptor at most.
constexpr std::size_t max_idle_handles = 16;
// A connection idle for longer is more likely closed by its server than reused.
constexpr auto max_idle_time = std::chrono::seconds(60);

// Scheme, user part, host and port: the part of a URL that a connection serves.
std::string origin_of(std::string_view url) {
    auto authority = url.find("://");
    auto start = authority == std::string_view::npos ? 0 : authority + 3;
    auto end = url.find_first_of("/?#", start);
    std::string origin(url.substr(0, end));
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

class HandlePool {
public:
    CURL* take(const std::string& origin) {
        std::vector<CURL*> expired;
        CURL* found = nullptr;
        {
            std::lock_guard lock(mutex_);
            drop_expired(expired);
            auto match = std::find_if(idle_.rbegin(), idle_.rend(),
                                      [&](const Idle& entry) { return entry.origin == origin; });
            if (match != idle_.rend()) {
                found = match->handle;
                idle_.erase(std::next(match).base());
            }
        }
        cleanup(expired);
        return found ? found : curl_easy_init();
    }

    void give(CURL* handle, std::string origin) {
        // Nothing of the exchange that ends may stay reachable from the handle: its callbacks' data,
        // header list and error buffer are gone with it.
        curl_easy_reset(handle);
        std::vector<CURL*> dropped;
        {
            std::lock_guard lock(mutex_);
            drop_expired(dropped);
            idle_.push_back({std::move(origin), handle, Clock::now()});
            if (idle_.size() > max_idle_handles) {
                dropped.push_back(idle_.front().handle);
                idle_.erase(idle_.begin());
            }
        }
        cleanup(dropped);
    }

private:
    struct Idle {
        std::string origin;
        CURL* handle;
        Clock::time_point since;
    };

    // Oldest first.
    void drop_expired(std::vector<CURL*>& out) {
        auto now = Clock::now();
        auto fresh = std::find_if(idle_.begin(), idle_.end(),
                                  [&](const Idle& entry) { return now - entry.since <= max_idle_time; });
        for (auto it = idle_.begin(); it != fresh; ++it)
            out.push_back(it->handle);
        idle_.erase(idle_.begin(), fresh);
    }

    // Outside the lock: closing a connection may take a moment (a TLS goodbye).
    static void cleanup(const std::vector<CURL*>& handles) {
        for (auto* handle : handles)
            curl_easy_cleanup(handle);
    }

    std::mutex mutex_;
    std::vector<Idle> idle_;
};

// Never destroyed: an exchange still running on another thread as the process ends gives its handle back.
HandlePool& pool() {
    static auto* instance = new HandlePool;
    return *instance;
}

} // namespace

PooledCurl::PooledCurl(std::string_view url) : origin_(origin_of(url)) {
    handle_ = pool().take(origin_);
}

PooledCurl::~PooledCurl() {
    if (handle_)
        pool().give(handle_, std::move(origin_));
}

void PooledCurl::keep_for(std::string_view url) {
    origin_ = origin_of(url);
}

} // namespace halvix::framework::plugins
