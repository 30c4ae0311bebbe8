// The threads on which the blocking SMB calls run, one pool per io_context that their results go
// back to. It is a service of that io_context, so it is stopped and joined when the io_context
// goes, before the handlers it hands results to are destroyed: no call outlives its runtime.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace halvix::commands::smb {

using IoExecutor = boost::asio::thread_pool::executor_type;

class SmbPool : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;

    // The io_context's pool, made at the first call.
    static SmbPool& of(boost::asio::io_context& io);

    explicit SmbPool(boost::asio::execution_context& owner);

    IoExecutor executor();

private:
    // Calls not yet begun are dropped; those under way run to their end, bounded by the SMB
    // client's response time-out.
    void shutdown() override;

    boost::asio::thread_pool threads_;
};

} // namespace halvix::commands::smb
