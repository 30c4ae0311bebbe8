// libsmbclient behind the helper's requests. The library reports failures as errno values; they
// are turned back into the server's status names here, because the app classifies by those names.
#include "smb_helper/samba_client.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>

#include <libsmbclient.h>

namespace halvix::smb_helper {

namespace {

using smb_protocol::Loss;

// Each answer of the server: the silence after which the app, too, gives its helper up.
constexpr int response_timeout_ms = static_cast<int>(smb_protocol::silence_time.count());
// One budget for the whole wait of the probe, shared by all addresses and ports, not four seconds
// for each.
constexpr int connect_timeout_ms = 4'000;

// What was being attempted when an errno came up. The same errno needs another status name while
// connecting than it does later.
enum class Step { connect, open, list, read };

// EACCES while connecting means the login was refused, but on a file or folder it means that this
// one item is barred. ENOENT likewise names the share in the first case and the path in the
// second. An errno without a case keeps the system's own wording, which carries no status code.
std::string display_text(int error, Step step) {
    switch (error) {
    case EACCES:
    case EPERM:
        return step == Step::connect ? "Logon Failure (0xC000006D)" : "Access Denied (0xC0000022)";
    case ENOENT:
    case ENODEV:
        return step == Step::connect ? "Bad Network Name (0xC00000CC)" : "Object Name Not Found (0xC0000034)";
    case EINVAL:
        return "Invalid Parameter (0xC000000D)";
    case EISDIR:
        return "File Is A Directory (0xC00000BA)";
    case ENOTDIR:
        return "Not A Directory (0xC0000103)";
    default:
        return std::strerror(error);
    }
}

// Tells whether the connection outlived the error. ENOENT or EACCES is an answer from a live
// server and gives none, while a broken pipe or a dead descriptor counts as a reset.
Loss loss_of(int error) {
    if (error == ETIMEDOUT)
        return Loss::timed_out;
    if (error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ECONNABORTED || error == EIO ||
        error == EBADF)
        return Loss::reset;
    return Loss::none;
}

Failure failure(int error, Step step) {
    return {display_text(error, step), loss_of(error)};
}

// Keeps letters, digits and "-_.~" and writes each other byte as two hex digits: a space (0x20)
// becomes "%20", and the UTF-8 pair C3 A9 becomes "%C3%A9". The bytes are read as unsigned so that
// the shift gives an index from 0 to 15. A "/" is encoded too, so paths must be split before they
// come here.
std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// What the TCP probe found: the failure, or none when a port answered or when the system
// resolver does not know the name.
struct Probe {
    std::optional<Failure> failure;
    bool name_known = true;
};

// A plain TCP connect with a deadline: libsmbclient's own connect waits far longer for a host
// that does not answer. Ports tried together: the given one, or 445 and 139.
Probe probe_tcp(const std::string& host, std::uint16_t port) {
    // Port 0 stands for "none given".
    std::vector<std::uint16_t> ports =
        port ? std::vector<std::uint16_t>{port} : std::vector<std::uint16_t>{445, 139};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A name the system resolver does not know may still be known to the SMB client (NetBIOS,
    // WINS, lmhosts): no verdict then, the client's own connect decides.
    if (int status = getaddrinfo(host.c_str(), nullptr, &hints, &found); status != 0)
        return {std::nullopt, false};
    std::vector<pollfd> sockets;
    int last_error = ETIMEDOUT;
    for (auto* info = found; info; info = info->ai_next) {
        for (auto p : ports) {
            // A copy, because the port is written into it and the same resolver entry serves the
            // next port as well.
            sockaddr_storage address{};
            std::memcpy(&address, info->ai_addr, info->ai_addrlen);
            if (info->ai_family == AF_INET)
                reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(p);
            else if (info->ai_family == AF_INET6)
                reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(p);
            else
                continue;
            // Non-blocking, so that all the attempts run at once and a silent address does not
            // hold up the others.
            int fd = socket(info->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                continue;
            // A connect may succeed at once. One answer is enough, so the pending attempts are
            // closed and the probe ends.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), info->ai_addrlen) == 0) {
                ::close(fd);
                for (auto& s : sockets)
                    ::close(s.fd);
                freeaddrinfo(found);
                return {};
            }
            // EINPROGRESS is the normal start of a non-blocking connect. Another error ends this
            // attempt only and is kept in case none succeeds.
            if (errno != EINPROGRESS) {
                last_error = errno;
                ::close(fd);
                continue;
            }
            sockets.push_back({fd, POLLOUT, 0});
        }
    }
    freeaddrinfo(found);
    // The clock starts after the name look-up and after all attempts are under way.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connect_timeout_ms);
    bool reached = false;
    // Ends when one attempt succeeds, when all have failed, or at the deadline. If port 445
    // refuses and 139 stays silent, the refusal is noted first, but the wait for 139 runs out and
    // the probe reports a time-out. If both refuse, it reports the refusal without waiting
    // further.
    while (!reached && !sockets.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            last_error = ETIMEDOUT;
            break;
        }
        if (poll(sockets.data(), sockets.size(), static_cast<int>(left.count())) <= 0) {
            last_error = ETIMEDOUT;
            break;
        }
        for (auto it = sockets.begin(); it != sockets.end();) {
            if (!it->revents) {
                ++it;
                continue;
            }
            int error = 0;
            socklen_t length = sizeof error;
            // A socket that poll reports has finished connecting, well or badly; SO_ERROR tells
            // which, with 0 for a connection.
            getsockopt(it->fd, SOL_SOCKET, SO_ERROR, &error, &length);
            ::close(it->fd);
            // erase returns the next element, so the iterator is not advanced again.
            it = sockets.erase(it);
            if (error == 0)
                reached = true;
            else
                last_error = error;
        }
    }
    for (auto& s : sockets)
        ::close(s.fd);
    if (reached)
        return {};
    // A time-out here is the server's silence, as one of the client's own would be.
    return {Failure{std::strerror(last_error), last_error == ETIMEDOUT ? Loss::timed_out : Loss::none}};
}

} // namespace

// The 1 makes the library shut down even with files still open, so entries left in files_ need no
// closing first. There is no context if connect() was never called.
SambaClient::~SambaClient() {
    if (context_)
        smbc_free_context(context_, 1);
}

// Port, time-out and log-in callback are set before smbc_init_context. On failure context_ is null
// again, so the next connect() starts afresh.
bool SambaClient::make_context(std::uint16_t port) {
    context_ = smbc_new_context();
    if (!context_)
        return false;
    if (port)
        smbc_setPort(context_, port);
    smbc_setTimeout(context_, response_timeout_ms);
    // A refused login must fail, not fall back to a guest session behind the caller's back.
    smbc_setOptionNoAutoAnonymousLogin(context_, 1);
    // The callback finds its client through this pointer, which holds because the class cannot be
    // copied or moved.
    smbc_setOptionUserData(context_, this);
    smbc_setFunctionAuthDataWithContext(context_, &SambaClient::authenticate);
    if (!smbc_init_context(context_)) {
        smbc_free_context(context_, 1);
        context_ = nullptr;
        return false;
    }
    return true;
}

// Called by the library when it needs a login. It reads the fields that connect() stored and
// leaves the workgroup as it is; text longer than the library's buffers is cut.
void SambaClient::authenticate(SMBCCTX* context, const char*, const char*, char*, int, char* username,
                               int username_length, char* password, int password_length) {
    auto* self = static_cast<SambaClient*>(smbc_getOptionUserData(context));
    std::snprintf(username, username_length, "%s", self->username_.c_str());
    std::snprintf(password, password_length, "%s", self->password_.c_str());
}

// Splits at "/" first and encodes each part, dropping empty ones: "Music//Live Set/" on share
// "media" ends in "/media/Music/Live%20Set". The port is not in the URL because the context holds
// it.
std::string SambaClient::url_of(const std::string& relative_path) const {
    std::string url = "smb://" + host_ + "/" + percent_encode(share_);
    std::size_t start = 0;
    // start may equal the size after a trailing "/"; substr then gives an empty part and the loop
    // ends.
    while (start <= relative_path.size() && !relative_path.empty()) {
        auto end = relative_path.find('/', start);
        auto segment = relative_path.substr(start, end == std::string::npos ? end : end - start);
        if (!segment.empty())
            url += "/" + percent_encode(segment);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return url;
}

std::expected<void, Failure> SambaClient::connect(const std::string& host, const std::string& share,
                                                  const std::string& username, const std::string& password,
                                                  std::uint16_t port) {
    if (!context_ && !make_context(port))
        return std::unexpected(Failure{"Failed to set up the SMB client library"});
    // Probed once per client. After a failed probe each later connect() returns the same failure
    // without waiting again, until the helper's disconnect request puts a new client in place.
    if (!probed_) {
        auto probe = probe_tcp(host, port);
        unreachable_ = std::move(probe.failure);
        name_known_ = probe.name_known;
        probed_ = true;
    }
    if (unreachable_)
        return std::unexpected(*unreachable_);
    // Stored before the directory is opened, because url_of() and authenticate() read them.
    host_ = host;
    share_ = share;
    username_ = username;
    password_ = password;
    auto url = url_of("");
    // Opening the share's root is what makes the library connect, log in and attach the share. The
    // listing itself is not needed, so the directory is closed again straight away.
    SMBCFILE* dir = smbc_getFunctionOpendir(context_)(context_, url.c_str());
    if (!dir) {
        // Saved at once, since later calls may overwrite errno.
        int error = errno;
        // The SMB client's own look-up of a name that the system resolver does not know either
        // fails as an invalid parameter.
        if (error == EINVAL && !name_known_)
            return std::unexpected(Failure{"Failed to resolve " + host});
        return std::unexpected(failure(error, Step::connect));
    }
    smbc_getFunctionClosedir(context_)(context_, dir);
    connected_ = true;
    return {};
}

std::expected<std::vector<Entry>, Failure> SambaClient::list(const std::string& relative_path) {
    if (!connected_)
        return std::unexpected(Failure{"the client is not connected"});
    auto url = url_of(relative_path);
    SMBCFILE* dir = smbc_getFunctionOpendir(context_)(context_, url.c_str());
    if (!dir)
        return std::unexpected(failure(errno, Step::list));
    std::vector<Entry> entries;
    auto next = smbc_getFunctionReaddirPlus(context_);
    // The record belongs to the library, so the name is copied out. The bit 0x10 in the attributes
    // marks a directory.
    while (const libsmb_file_info* info = next(context_, dir))
        entries.push_back({info->name ? info->name : "", (info->attrs & 0x10) != 0});
    smbc_getFunctionClosedir(context_)(context_, dir);
    return entries;
}

std::expected<OpenFile, Failure> SambaClient::open(const std::string& relative_path) {
    if (!connected_)
        return std::unexpected(Failure{"the client is not connected"});
    auto url = url_of(relative_path);
    SMBCFILE* file = smbc_getFunctionOpen(context_)(context_, url.c_str(), O_RDONLY, 0);
    if (!file)
        return std::unexpected(failure(errno, Step::open));
    struct stat info {};
    // The size and kind come from the open file, not from a second look-up of the path. On failure
    // the file is closed here, as files_ does not hold it yet, and errno is saved before that
    // close.
    if (smbc_getFunctionFstat(context_)(context_, file, &info) < 0) {
        int error = errno;
        smbc_getFunctionClose(context_)(context_, file);
        return std::unexpected(failure(error, Step::open));
    }
    // Numbers count up from 1 and are not handed out again after a close, so a stale handle finds
    // no file instead of a different one.
    auto handle = next_handle_++;
    files_.emplace(handle, file);
    return OpenFile{handle, static_cast<std::uint64_t>(info.st_size),
                    S_ISDIR(info.st_mode) ? smb_protocol::Kind::directory : smb_protocol::Kind::file};
}

std::expected<std::size_t, Failure> SambaClient::read(std::uint32_t handle, std::uint64_t offset,
                                                      std::span<std::uint8_t> buffer) {
    auto it = files_.find(handle);
    if (it == files_.end())
        return std::unexpected(Failure{"the file is closed"});
    // The SMB library takes the offset as it stands: one past what it holds would come back
    // negative, a failure with no cause of its own.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::unexpected(failure(EINVAL, Step::read));
    // Each read seeks first, so it does not depend on where the last one stopped. The two steps
    // share the file's position, which relies on the client being used by one thread.
    if (smbc_getFunctionLseek(context_)(context_, it->second, static_cast<off_t>(offset), SEEK_SET) < 0)
        return std::unexpected(failure(errno, Step::read));
    // May return fewer bytes than the buffer holds; the caller must go by the count.
    auto count = smbc_getFunctionRead(context_)(context_, it->second, buffer.data(), buffer.size());
    if (count < 0)
        return std::unexpected(failure(errno, Step::read));
    return static_cast<std::size_t>(count);
}

// An unknown or already closed handle is ignored, so closing twice does no harm.
void SambaClient::close(std::uint32_t handle) {
    if (auto it = files_.find(handle); it != files_.end()) {
        smbc_getFunctionClose(context_)(context_, it->second);
        files_.erase(it);
    }
}

} // namespace halvix::smb_helper
