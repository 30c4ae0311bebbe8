// The async runtime: worker threads for async commands and network tasks, a blocking pool for
// long synchronous work (folder walks, opening audio), a pool of its own for the page's HTTP
// transfers, and timers and sockets on the workers. The transfers are apart from the blocking
// work: a command waiting on a stalled peer (a track's load from a share that answers nothing)
// must not hold the thread that the page's next request needs, the health check of that peer's
// proxy among them.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace halvix::framework {

class Runtime {
public:
    explicit Runtime(unsigned workers = std::max(2u, std::thread::hardware_concurrency()),
                     unsigned blocking_threads = 16, unsigned transfer_threads = 16);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return io_; }
    void spawn(std::function<void()> task) { boost::asio::post(io_, std::move(task)); }
    void spawn_blocking(std::function<void()> task) { boost::asio::post(blocking_, std::move(task)); }
    void spawn_transfer(std::function<void()> task) { boost::asio::post(transfers_, std::move(task)); }

    // Stops taking work and joins every thread; called once at process end.
    void shutdown();

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::vector<std::thread> workers_;
    boost::asio::thread_pool blocking_;
    boost::asio::thread_pool transfers_;
    bool stopped_ = false;
};

} // namespace halvix::framework
