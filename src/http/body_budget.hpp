// The request-body bytes that all the connections of one server may hold at once, whichever
// protocol they speak: a body is taken in only while the whole server has room for it.
#pragma once

#include <cstddef>
#include <mutex>

namespace halvix::http {

class BodyBudget {
public:
    explicit BodyBudget(std::size_t bytes) : left_(bytes) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // False, and nothing taken, when fewer bytes are left.
    bool try_take(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        if (bytes > left_)
            return false;
        left_ -= bytes;
        return true;
    }
    void give_back(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        left_ += bytes;
    }

private:
    std::mutex mutex_;
    std::size_t left_;
};

} // namespace halvix::http
