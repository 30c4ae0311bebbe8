// The request-body bytes that all the connections of one server may hold at once, whichever
// protocol they speak: a body is taken in only while the whole server has room for it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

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

// What one request's body holds of the budget. Its bytes come back when the body is let go, and
// at the latest with the holder itself, whichever way its request ends.
class HeldBody {
public:
    explicit HeldBody(std::shared_ptr<BodyBudget> budget) : budget_(std::move(budget)) {}
    ~HeldBody() { let_go(); }
    HeldBody(const HeldBody&) = delete;
    HeldBody& operator=(const HeldBody&) = delete;

    // Whether the budget has room for the body to hold this many bytes.
    bool grow_to(std::size_t bytes) {
        if (bytes <= held_)
            return true;
        if (!budget_->try_take(bytes - held_))
            return false;
        held_ = bytes;
        return true;
    }
    std::size_t bytes() const { return held_; }
    void let_go() { budget_->give_back(std::exchange(held_, 0)); }

private:
    const std::shared_ptr<BodyBudget> budget_;
    std::size_t held_ = 0;
};

} // namespace halvix::http
