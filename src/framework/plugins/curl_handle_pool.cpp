#include "framework/plugins/curl_handle_pool.hpp"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace halvix::framework::plugins {

namespace {

using Clock = std::chrono::steady_clock;

// As many as the blocking pool runs exchanges at once; each idle one holds a descriptor at most.
constexpr std::size_t max_idle_handles = 16;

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

// Whatever waits on an idle connection is no answer to the next request: bytes its server sent past
// its last answer (a HEAD's body, a body longer than announced, an answer nobody asked for), or its
// close. libcurl would read them as the next answer.
bool has_input_waiting(CURL* handle) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
        return false; // no connection kept: the handle makes a new one
    pollfd entry{socket, POLLIN, 0};
    return ::poll(&entry, 1, 0) != 0; // readable, hung up or failed
}

class HandlePool {
public:
    HandlePool() : expiry_([this] { expire_idle(); }) {}

    CURL* take(const std::string& origin) {
        std::vector<CURL*> dropped;
        CURL* found = nullptr;
        {
            std::lock_guard lock(mutex_);
            drop_expired(dropped);
            for (auto entry = idle_.rbegin(); entry != idle_.rend() && !found;) {
                if (entry->origin != origin) {
                    ++entry;
                    continue;
                }
                CURL* handle = entry->handle;
                entry = std::make_reverse_iterator(idle_.erase(std::next(entry).base()));
                if (has_input_waiting(handle))
                    dropped.push_back(handle);
                else
                    found = handle;
            }
        }
        cleanup(dropped);
        return found ? found : curl_easy_init();
    }

    void give(CURL* handle, std::string origin) {
        // Nothing of the exchange that ends may stay reachable from the handle: its callbacks' data,
        // header list and error buffer are gone with it.
        curl_easy_reset(handle);
        CURL* dropped = nullptr;
        {
            std::lock_guard lock(mutex_);
            idle_.push_back({std::move(origin), handle, Clock::now()});
            if (idle_.size() > max_idle_handles) {
                dropped = idle_.front().handle;
                idle_.erase(idle_.begin());
            }
        }
        changed_.notify_one();
        if (dropped)
            curl_easy_cleanup(dropped);
    }

    void set_idle_time(std::chrono::milliseconds time) {
        {
            std::lock_guard lock(mutex_);
            idle_time_ = time;
        }
        changed_.notify_one();
    }

private:
    struct Idle {
        std::string origin;
        CURL* handle;
        Clock::time_point since;
    };

    // Once traffic stops no exchange comes to close the connections left: each is closed when its
    // idle time is out, so that none sits half-closed by its server for the rest of the app's life.
    [[noreturn]] void expire_idle() {
        std::unique_lock lock(mutex_);
        while (true) {
            if (idle_.empty())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, idle_.front().since + idle_time_);
            std::vector<CURL*> expired;
            drop_expired(expired);
            lock.unlock();
            cleanup(expired);
            lock.lock();
        }
    }

    // Oldest first.
    void drop_expired(std::vector<CURL*>& out) {
        auto now = Clock::now();
        auto fresh = std::find_if(idle_.begin(), idle_.end(),
                                  [&](const Idle& entry) { return now - entry.since < idle_time_; });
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
    std::condition_variable changed_;
    std::vector<Idle> idle_;
    std::chrono::milliseconds idle_time_ = default_idle_connection_time;
    std::thread expiry_; // last: it runs on the members above
};

// Never destroyed: an exchange still running on another thread as the process ends gives its handle back.
HandlePool& pool() {
    static auto* instance = new HandlePool;
    return *instance;
}

} // namespace

void set_idle_connection_time(std::chrono::milliseconds time) {
    pool().set_idle_time(time);
}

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
