// The threads on which the blocking SMB calls run, one pool per io_context that their results go
// back to. It is a service of that io_context, so it is stopped and joined when the io_context
// goes, before the handlers it hands results to are destroyed: no call outlives its runtime.
// Each library's calls go in a lane of their own, one after another.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

namespace halvix::commands::smb {

using IoExecutor = boost::asio::strand<boost::asio::thread_pool::executor_type>;

class SmbPool : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;

    // The io_context's pool, made at the first call.
    static SmbPool& of(boost::asio::io_context& io);

    explicit SmbPool(boost::asio::execution_context& owner);

    // The library's lane. Its calls take one thread at a time, so a library whose server stopped
    // answering holds one thread however many of its calls wait, and the others go on; the calls on
    // one client take turns anyway.
    IoExecutor lane(const std::string& library_id);

private:
    // Calls not yet begun are dropped; those under way run to their end, bounded by the SMB
    // client's response time-out.
    void shutdown() override;

    boost::asio::thread_pool threads_;
    std::mutex mutex_;
    std::map<std::string, IoExecutor> lanes_;
};

} // namespace halvix::commands::smb
