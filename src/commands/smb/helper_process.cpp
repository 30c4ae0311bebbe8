// Starting, asking and killing SMB helpers.
#include "commands/smb/helper_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <string_view>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace halvix::commands::smb {

namespace {

using smb_protocol::Loss;

// A helper's parent-death signal follows the thread that started it, not the process: helpers are
// started from one thread that lasts as long as the process, whichever thread asks for them.
pid_t on_lasting_thread(std::function<pid_t()> start) {
    static boost::asio::thread_pool thread(1);
    std::packaged_task<pid_t()> task(std::move(start));
    auto started = task.get_future();
    boost::asio::post(thread, std::move(task));
    return started.get();
}

// What a helper's process that failed before it ran the helper writes to its startup pipe, before
// the failure's errno: the app reads it once the helper has gone.
constexpr std::string_view start_failure = "halvix-smb-helper not started, errno ";
constexpr std::string_view not_started = "The SMB helper could not be started: ";

[[noreturn]] void fail_start(int startup, int error) {
    char digits[16];
    char* at = std::end(digits);
    *--at = '\n';
    do
        *--at = static_cast<char>('0' + error % 10);
    while ((error /= 10) > 0);
    [[maybe_unused]] auto written = ::write(startup, start_failure.data(), start_failure.size());
    written = ::write(startup, at, static_cast<std::size_t>(std::end(digits) - at));
    _exit(127);
}

// Between fork and exec only calls that are safe in the child of a threaded process. The helper's
// number, or the failure's errno negated.
pid_t start_helper(const std::string& path, int socket_end, int startup_end) {
    auto parent = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(path.c_str()), parent.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        // Copied above the descriptors they go to first, so that none is overwritten before it is
        // taken; the copies that dup2 makes are kept across exec.
        constexpr int above = smb_protocol::app_stderr + 1;
        int socket = fcntl(socket_end, F_DUPFD, above);
        int startup = socket < 0 ? -1 : fcntl(startup_end, F_DUPFD, above);
        if (startup < 0 || dup2(socket, smb_protocol::app_socket) < 0 ||
            dup2(STDERR_FILENO, smb_protocol::app_stderr) < 0 || dup2(startup, STDERR_FILENO) < 0)
            fail_start(startup_end, errno);
        close_range(above, ~0u, 0);
        execv(path.c_str(), argv);
        fail_start(STDERR_FILENO, errno);
    }
    return pid < 0 ? -errno : pid;
}

int milliseconds_until(Deadline deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Waits until the socket is ready for the events or the deadline passes; false at the deadline.
bool wait_for(int socket, short events, Deadline deadline) {
    while (true) {
        int left = milliseconds_until(deadline);
        if (left == 0)
            return false;
        pollfd ready{socket, events, 0};
        int count = poll(&ready, 1, left);
        if (count > 0)
            return true;
        if (count == 0)
            return false;
        if (errno != EINTR)
            return true; // the next call on the socket reports it
    }
}

} // namespace

std::string helper_executable() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (self.parent_path() / "halvix-smb-helper").string();
}

HelperProcess::~HelperProcess() {
    kill(pid_, SIGKILL);
    close_startup();
    // Forgotten before it is reaped: a pool that kills its helpers meanwhile never hits a process
    // that took the number over.
    owner_->forget(pid_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(socket_);
}

HelperLost HelperProcess::lose(Loss loss) {
    kill(pid_, SIGKILL);
    std::string text = std::strerror(loss == Loss::timed_out ? ETIMEDOUT : ECONNRESET);
    bool started = true;
    if (loss == Loss::reset)
        if (auto complaint = startup_complaint(); !complaint.empty()) {
            started = false;
            if (complaint.starts_with(start_failure))
                text = std::string(not_started) +
                       std::strerror(std::atoi(complaint.c_str() + start_failure.size()));
            else
                text = "The SMB client library could not be loaded: " + complaint;
        }
    lost_ = HelperLost{loss, std::move(text), started};
    return *lost_;
}

std::string HelperProcess::startup_complaint() {
    if (startup_ < 0)
        return {};
    // The helper had ended by the time its socket closed, so what it wrote is all there.
    std::string said;
    char part[512];
    while (said.size() < 4096) {
        auto got = ::read(startup_, part, sizeof part);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        said.append(part, static_cast<std::size_t>(got));
    }
    close_startup();
    // "<program>: error while loading shared libraries: <library>: <reason>"
    constexpr std::string_view before_library = "error while loading shared libraries: ";
    if (auto at = said.find(before_library); at != std::string::npos)
        said.erase(0, at + before_library.size());
    while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back())))
        said.pop_back();
    return said;
}

void HelperProcess::close_startup() {
    if (startup_ >= 0)
        ::close(std::exchange(startup_, -1));
}

bool HelperProcess::send_all(const std::string& bytes, Deadline deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        auto count = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(socket_, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

bool HelperProcess::receive(std::uint8_t* into, std::size_t count, std::chrono::milliseconds silence,
                            Deadline& deadline, bool& timed_out) {
    while (count > 0) {
        auto got = ::recv(socket_, into, count, MSG_DONTWAIT);
        if (got > 0) {
            into += got;
            count -= static_cast<std::size_t>(got);
            deadline = std::chrono::steady_clock::now() + silence;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_for(socket_, POLLIN, deadline))
                continue;
            timed_out = true;
        }
        return false;
    }
    return true;
}

std::expected<HelperProcess::Answer, HelperLost> HelperProcess::call(const std::string& request,
                                                                     std::chrono::milliseconds silence,
                                                                     std::span<std::uint8_t> data_buffer) {
    using smb_protocol::Outcome;
    if (lost_)
        return std::unexpected(*lost_);
    auto deadline = std::chrono::steady_clock::now() + silence;
    if (!send_all(request, deadline))
        return std::unexpected(lose(milliseconds_until(deadline) == 0 ? Loss::timed_out : Loss::reset));
    bool timed_out = false;
    auto received = [&](std::uint8_t* into, std::size_t count) {
        return receive(into, count, silence, deadline, timed_out);
    };
    Answer answer;
    while (true) {
        // The length is judged before anything else is waited for: a helper that sent a bad one may
        // send nothing more.
        std::uint8_t head[smb_protocol::length_size];
        if (!received(head, sizeof head))
            return std::unexpected(lose(timed_out ? Loss::timed_out : Loss::reset));
        auto length = smb_protocol::body_length(head);
        if (length == 0 || length > smb_protocol::largest_message)
            return std::unexpected(lose(Loss::reset));
        std::uint8_t outcome_byte;
        if (!received(&outcome_byte, 1))
            return std::unexpected(lose(timed_out ? Loss::timed_out : Loss::reset));
        auto outcome = static_cast<Outcome>(outcome_byte);
        if (outcome != Outcome::ok && outcome != Outcome::failed &&
            (outcome != Outcome::part || data_buffer.empty()))
            return std::unexpected(lose(Loss::reset));
        std::size_t rest = length - 1;
        bool into_data = outcome == Outcome::part;
        if (into_data && rest > data_buffer.size() - answer.data)
            return std::unexpected(lose(Loss::reset));
        std::uint8_t* into =
            into_data ? data_buffer.data() + answer.data : (answer.body.resize(rest), answer.body.data());
        if (!received(into, rest))
            return std::unexpected(lose(timed_out ? Loss::timed_out : Loss::reset));
        if (into_data)
            answer.data += rest;
        close_startup(); // the helper runs
        if (outcome != Outcome::part) {
            answer.outcome = outcome;
            return answer;
        }
    }
}

bool HelperProcess::waiting() {
    if (lost_)
        return false;
    pollfd ready{socket_, POLLIN, 0};
    return poll(&ready, 1, 0) == 0;
}

std::expected<std::shared_ptr<HelperProcess>, std::string> SmbHelpers::start() {
    int ends[2], startup[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::unexpected(std::string(not_started) + std::strerror(errno));
    if (pipe2(startup, O_CLOEXEC) != 0) {
        int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return std::unexpected(std::string(not_started) + std::strerror(error));
    }
    // Read only once the helper has ended, for what it left there.
    fcntl(startup[0], F_SETFL, O_NONBLOCK);
    std::lock_guard lock(mutex_);
    const auto& path = settings_.executable;
    pid_t pid = -EPIPE;
    if (access(path.c_str(), X_OK) != 0)
        pid = -errno;
    else if (!closed_)
        pid = on_lasting_thread([&] { return start_helper(path, ends[1], startup[1]); });
    ::close(ends[1]);
    ::close(startup[1]);
    if (pid < 0) {
        ::close(ends[0]);
        ::close(startup[0]);
        if (closed_)
            return std::unexpected(std::string("The app is closing"));
        return std::unexpected(std::string(not_started) + path + ": " + std::strerror(-pid));
    }
    live_.insert(pid);
    return std::shared_ptr<HelperProcess>(new HelperProcess(pid, ends[0], startup[0], shared_from_this()));
}

void SmbHelpers::kill_all() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (pid_t pid : live_)
        kill(pid, SIGKILL);
}

HelperSettings SmbHelpers::settings() {
    std::lock_guard lock(mutex_);
    return settings_;
}

void SmbHelpers::configure(HelperSettings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

void SmbHelpers::forget(pid_t pid) {
    std::lock_guard lock(mutex_);
    live_.erase(pid);
}

} // namespace halvix::commands::smb
