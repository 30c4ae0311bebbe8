// Running a blocking call from a route handler without holding up the server's own threads.
#pragma once

#include <type_traits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/message.hpp"

namespace halvix::http {

// Runs work on the executor (a thread pool's) and resumes the caller on its own executor with
// the result; an exception from work is rethrown in the caller.
template <class Executor, class Work>
Task<std::invoke_result_t<Work&>> run_blocking(Executor executor, Work work) {
    co_return co_await boost::asio::co_spawn(
        executor,
        [work = std::move(work)]() mutable -> Task<std::invoke_result_t<Work&>> { co_return work(); },
        boost::asio::use_awaitable);
}

} // namespace halvix::http
