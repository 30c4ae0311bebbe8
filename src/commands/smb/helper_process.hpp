// The app's end of an SMB helper: a process of its own that holds one SMB client, started from
// the helper executable beside the app, and the socket pair to it. Every request has a deadline;
// past it the helper is killed, so a server that stops answering costs the caller that deadline
// and nothing more. The helpers of one SMB pool are killed together when the pool goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "commands/smb/helper_protocol.hpp"

namespace halvix::commands::smb {

using Deadline = std::chrono::steady_clock::time_point;

// The time a server has for one request, as long as an SMB client waits for one answer by default:
// a server silent that long has stopped answering.
inline constexpr auto request_time = std::chrono::seconds(10);

// Why a helper answers no more: killed at a deadline, or gone (crashed, or killed from outside).
struct HelperLost {
    smb_protocol::Loss loss;
    std::string text;
};

class HelperProcess {
public:
    ~HelperProcess(); // kills the helper and reaps it: nothing waits for a server
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    struct Answer {
        smb_protocol::Outcome outcome = smb_protocol::Outcome::failed;
        std::vector<std::uint8_t> body; // what follows the outcome
        std::size_t data = 0;           // bytes of an ok answer placed in the data buffer instead
    };

    // Sends the request and waits for its answer until the deadline; past it, or once the helper
    // is gone, it is killed and the request fails, as does every later one. An ok answer's body
    // goes into the data buffer when one is given (a read's bytes, with no copy between). Not
    // for concurrent use.
    std::expected<Answer, HelperLost> call(const std::string& request, Deadline deadline,
                                           std::span<std::uint8_t> data_buffer = {});

private:
    friend class SmbHelpers;
    HelperProcess(pid_t pid, int socket, int startup, std::shared_ptr<class SmbHelpers> owner)
        : pid_(pid), socket_(socket), startup_(startup), owner_(std::move(owner)) {}
    // A helper that ended before it ran reports what the system loader said of the library it
    // could not load, as the text of its loss.
    HelperLost lose(smb_protocol::Loss loss);
    std::string loader_complaint();
    void close_startup();
    bool send_all(const std::string& bytes, Deadline deadline);
    bool receive(std::uint8_t* into, std::size_t count, Deadline deadline, bool& timed_out);

    pid_t pid_;
    int socket_;
    int startup_; // the helper's standard error until it runs; closed at its first answer
    std::shared_ptr<class SmbHelpers> owner_;
    std::optional<HelperLost> lost_;
};

// The live helpers of one SMB pool.
class SmbHelpers : public std::enable_shared_from_this<SmbHelpers> {
public:
    // A new helper; fails once the pool has gone, or when the helper cannot be started.
    std::expected<std::shared_ptr<HelperProcess>, std::string> start();

    // Kills every live helper at once and starts no more: requests waiting on one fail at once.
    void kill_all();

private:
    friend class HelperProcess;
    void forget(pid_t pid);

    std::mutex mutex_;
    std::set<pid_t> live_;
    bool closed_ = false;
};

// Where the helper executable lies: beside the running executable, else where the build put it.
std::string helper_executable();

} // namespace halvix::commands::smb
