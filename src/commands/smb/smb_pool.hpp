// The threads on which the SMB calls wait for their helpers, one pool per io_context that their
// results go back to, and the helpers themselves. It is a service of that io_context, so it is
// stopped and joined when the io_context goes, before the handlers it hands results to are
// destroyed: no call outlives its runtime. Each library's calls go in a lane of their own, one
// after another; connectivity checks and share scans go to a small set of threads of their own,
// never to the runtime's threads that the player's commands use.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "commands/smb/check_helpers.hpp"
#include "commands/smb/helper_process.hpp"
#include "commands/smb/smb_state.hpp"
#include "error.hpp"

namespace halvix::commands::smb {

using IoExecutor = boost::asio::strand<boost::asio::thread_pool::executor_type>;

// What a work on a thread of the SMB pool fails with when it throws: nothing thrown may leave
// such a thread, or the process ends.
inline std::string thrown_text(const std::exception& thrown) {
    return std::string("internal error: ") + thrown.what();
}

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

    // Where checks and scans run, each with a helper of its own: a scan's goes when it ends, a
    // check's waits for the next check. A few at once, the others wait their turn.
    boost::asio::thread_pool::executor_type short_lived() { return short_lived_.get_executor(); }

    const std::shared_ptr<SmbHelpers>& helpers() const { return helpers_; }
    CheckHelpers& check_helpers() { return check_helpers_; }

    // A connect's place in its library's lane. A connect that timed out fails those that took their
    // place before it ended with its own error, at once, when they carry its login: they would wait
    // on the same frozen server. A login registered anew may name another server.
    std::uint64_t take_connect_turn(const std::string& library_id);
    std::optional<AppError> connect_turn_lost(const std::string& library_id, std::uint64_t turn,
                                              const SmbCredentials& login);
    void lose_connect_turns(const std::string& library_id, const AppError& error,
                            const SmbCredentials& login);

private:
    // Every helper is killed first, so calls under way end at once, whatever their servers do;
    // calls not yet begun are dropped.
    void shutdown() override;

    std::shared_ptr<SmbHelpers> helpers_ = std::make_shared<SmbHelpers>();
    CheckHelpers check_helpers_{helpers_};
    boost::asio::thread_pool threads_;
    boost::asio::thread_pool short_lived_;
    std::mutex mutex_;
    std::map<std::string, IoExecutor> lanes_;
    struct ConnectTurns {
        std::uint64_t taken = 0, lost_through = 0;
        std::optional<AppError> lost_error;
        SmbCredentials lost_login;
    };
    std::map<std::string, ConnectTurns> connect_turns_;
};

} // namespace halvix::commands::smb
