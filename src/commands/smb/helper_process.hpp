// The app's end of an SMB helper: a process of its own that holds one SMB client, started from
// the helper executable beside the app, and the socket pair to it. A request waits for its answer
// as long as the helper keeps sending: a helper silent past the request's bound is killed, so a
// server that stops answering costs the caller that bound and nothing more, while a slow one is
// waited for. The helpers of one SMB pool are killed together when the pool goes.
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

// A connect and a listing answer once, at their end, after as many round trips to the server as
// the directory takes (a connect lists the share's root): the helper's SMB client bounds the
// silence of each round trip, and this bounds the whole, generously.
inline constexpr std::chrono::milliseconds listing_time = std::chrono::minutes(5);

// Where the helper executable lies: beside the running executable, and nowhere else, since it is
// handed every share's password (empty if the running executable's path cannot be read). Test and
// benchmark programs built elsewhere name theirs in the pool's settings.
std::string helper_executable();

// How the helpers of a pool run: the executable started, and how long a request other than a
// connect or a listing waits for a byte of its answer. Tests run stand-ins of the helper, and
// shorter silences.
struct HelperSettings {
    std::string executable = helper_executable();
    std::chrono::milliseconds silence = smb_protocol::silence_time;
};

// Why a helper answers no more: killed at a deadline, or gone (crashed, or killed from outside,
// or it could not start, which says nothing of its server).
struct HelperLost {
    smb_protocol::Loss loss;
    std::string text;
    bool started = true;
};

class HelperProcess {
public:
    ~HelperProcess(); // kills the helper and reaps it: nothing waits for a server
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    struct Answer {
        smb_protocol::Outcome outcome = smb_protocol::Outcome::failed;
        std::vector<std::uint8_t> body; // what follows the outcome
        std::size_t data = 0;           // bytes of a read's parts, in the data buffer
    };

    // Sends the request and waits for its answer while the helper keeps sending: once it sends
    // nothing for `silence`, once it is gone, or once its answer breaks the protocol, it is killed
    // and the request fails, as does every later one. A read's parts go into the data buffer when
    // one is given (with no copy between); a part outside a read is refused, and so are bytes past
    // the buffer. Not for concurrent use.
    std::expected<Answer, HelperLost> call(const std::string& request, std::chrono::milliseconds silence,
                                           std::span<std::uint8_t> data_buffer = {});

    // Whether the helper is there and has said nothing since its last answer, as one that waits for
    // its next request does: one that ended, or spoke unasked, is not to be asked again.
    bool waiting();

    // Kills a helper whose answer broke the protocol in its fields: nothing it says can be trusted
    // any more. Its requests fail as a lost connection from then on; one already lost keeps its
    // loss.
    HelperLost broke_protocol() { return lost_ ? *lost_ : lose(smb_protocol::Loss::reset); }

private:
    friend class SmbHelpers;
    HelperProcess(pid_t pid, int socket, int startup, std::shared_ptr<class SmbHelpers> owner)
        : pid_(pid), socket_(socket), startup_(startup), owner_(std::move(owner)) {}
    // A helper that ended before it ran reports, as the text of its loss, why its process could not
    // start it, or what the system loader said of the library it could not load.
    HelperLost lose(smb_protocol::Loss loss);
    std::string startup_complaint();
    void close_startup();
    bool send_all(const std::string& bytes, Deadline deadline);
    // Bytes that come put the deadline a silence further off.
    bool receive(std::uint8_t* into, std::size_t count, std::chrono::milliseconds silence, Deadline& deadline,
                 bool& timed_out);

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

    HelperSettings settings();
    void configure(HelperSettings settings);

private:
    friend class HelperProcess;
    void forget(pid_t pid);

    std::mutex mutex_;
    std::set<pid_t> live_;
    bool closed_ = false;
    HelperSettings settings_;
};

} // namespace halvix::commands::smb
