// Running a blocking call from a route handler without holding up the server's own threads.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/message.hpp"

namespace halvix::http {

template <class Result> struct completion_of { using type = void(Result); };
template <> struct completion_of<void> { using type = void(); };

// Runs work on the executor (a thread pool's) and resumes the awaiting coroutine on its own
// executor with the result. Work must not throw. The work travels as a plain pointer: GCC 12
// destroys a closure passed by value into a coroutine (as Asio's awaitable initiation is) twice.
template <class Executor, class Work> auto run_blocking(Executor executor, Work work) {
    using Result = std::invoke_result_t<Work&>;
    using Signature = typename completion_of<Result>::type;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, Signature>(
        [executor](auto handler, Work* raw) {
            boost::asio::post(
                executor, [handler = std::move(handler), owned = std::unique_ptr<Work>(raw)]() mutable {
                    auto resume_on = boost::asio::get_associated_executor(handler);
                    if constexpr (std::is_void_v<Result>) {
                        (*owned)();
                        owned.reset();
                        boost::asio::dispatch(resume_on, std::move(handler));
                    } else {
                        auto result = (*owned)();
                        owned.reset();
                        boost::asio::dispatch(
                            resume_on, [handler = std::move(handler), result = std::move(result)]() mutable {
                                std::move(handler)(std::move(result));
                            });
                    }
                });
        },
        boost::asio::use_awaitable, new Work(std::move(work)));
}

} // namespace halvix::http
