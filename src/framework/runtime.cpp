// Thread set-up of the async runtime.
#include "runtime.hpp"

namespace halvix::framework {

// Runs the workers on one io_context, which the work guard keeps from returning while idle, and
// ends them together with both pools.
Runtime::Runtime(unsigned workers, unsigned blocking_threads, unsigned transfer_threads)
    : guard_(boost::asio::make_work_guard(io_)), blocking_(blocking_threads), transfers_(transfer_threads) {
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i)
        workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
    shutdown();
}

void Runtime::shutdown() {
    if (stopped_)
        return;
    stopped_ = true;
    guard_.reset();
    io_.stop();
    // A worker cannot join itself, so shutdown has to come from another thread.
    for (auto& worker : workers_)
        worker.join();
    blocking_.stop();
    transfers_.stop();
    blocking_.join();
    transfers_.join();
}

} // namespace halvix::framework
