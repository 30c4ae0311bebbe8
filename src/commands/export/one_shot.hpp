// A one-shot signal from a command on any thread to one waiting route handler: fired once with its
// values, or closed by dropping the sending end unfired.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace halvix::commands::export_server {

// The concurrent kind of channel, because the firing thread need not be the one the waiter runs
// on.
template <class... Values>
using SignalChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Values...)>;

template <class... Values> class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<SignalChannel<Values...>> channel)
        : channel_(std::move(channel)) {}
    // Runs when the last shared pointer lets go, for instance when `park` replaces the sender of
    // an older request. Closing ends the pending receive with an error, which the receiver reports
    // as `closed`.
    ~OneShotSender() {
        if (!fired_)
            channel_->close();
    }
    // A copy would have its own flag, and its destructor could close the channel while the other
    // end had yet to fire.
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;

    // Takes effect only the first time; firing after the waiter has given up is harmless.
    void fire(Values... values) {
        // The exchange lets exactly one caller through, even when two threads fire together.
        // `try_send` does not block, so the command never waits for the route handler.
        if (!fired_.exchange(true))
            channel_->try_send(boost::system::error_code(), std::move(values)...);
    }

private:
    std::shared_ptr<SignalChannel<Values...>> channel_;
    std::atomic<bool> fired_{false};
};

enum class Waited { fired, closed, timed_out };

// Look at `how` first: unless it is `fired`, the values are merely default-constructed, so a
// timed-out `bool` reads false, just like an album that was not found.
template <class... Values> struct WaitResult {
    Waited how;
    std::tuple<Values...> values{};
};

template <class... Values> class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<SignalChannel<Values...>> channel)
        : channel_(std::move(channel)) {}

    // Until the sender fires or is dropped.
    boost::asio::awaitable<WaitResult<Values...>> wait() {
        auto received = co_await channel_->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return settled(std::move(received));
    }

    boost::asio::awaitable<WaitResult<Values...>> wait_for(std::chrono::steady_clock::duration limit) {
        using namespace boost::asio::experimental::awaitable_operators;
        // Errors must arrive as values here. If a closed channel threw, `||` would count that side
        // as failed and go on waiting for the timer, so a dropped sender would be noticed only
        // after the whole limit.
        constexpr auto as_result = boost::asio::as_tuple(boost::asio::use_awaitable);
        boost::asio::steady_timer timer(channel_->get_executor(), limit);
        // The first side to complete cancels the other; index 0 is the receive and index 1 the
        // timer.
        auto outcome = co_await (channel_->async_receive(as_result) || timer.async_wait(as_result));
        if (outcome.index() == 1)
            co_return WaitResult<Values...>{Waited::timed_out};
        co_return settled(std::get<0>(std::move(outcome)));
    }

private:
    template <class Tuple> static WaitResult<Values...> settled(Tuple&& received) {
        // `fire` sends an empty error code, so a set one means that the channel ended without
        // values.
        if (std::get<0>(received))
            return {Waited::closed};
        return {Waited::fired, drop_error(std::forward<Tuple>(received))};
    }

    template <class Tuple> static std::tuple<Values...> drop_error(Tuple&& received) {
        return std::apply(
            [](auto&&, auto&&... values) { return std::tuple<Values...>(std::move(values)...); },
            std::forward<Tuple>(received));
    }

    std::shared_ptr<SignalChannel<Values...>> channel_;
};

// The two ends of a new signal whose waiter resumes on `executor`.
template <class... Values, class Executor> auto one_shot(const Executor& executor) {
    // Room for one message lets the sender fire before the waiter has begun to receive. With none,
    // an answer arriving between the event and the wait would be lost, as the flag allows no
    // second try.
    auto channel = std::make_shared<SignalChannel<Values...>>(executor, 1);
    // Both ends own the channel, so a sender that outlives its receiver can still fire or close
    // it.
    return std::make_pair(std::make_shared<OneShotSender<Values...>>(channel),
                          OneShotReceiver<Values...>(channel));
}

} // namespace halvix::commands::export_server
