// libsmbclient behind one small interface. The library reports failures as errno values; they
// are turned back into the server's status names here, because callers classify by those names.
#include "commands/smb/smb_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "commands/smb/samba_threads.hpp"
#include "commands/smb/smbclient_library.hpp"

namespace halvix::commands::smb {

namespace {

// With the Samba libraries' thread support, separate contexts may be used from separate threads.
// What stays process-wide is the library's own set-up: the first new context loads the
// configuration, and freeing the last one tears it down again, so making and freeing contexts
// takes this lock. Without the thread support every call takes it.
std::mutex& process_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Under the process lock: the contexts made and not yet freed, and whether the library's settings
// have been those that several threads may log in with since it last loaded them.
int live_contexts = 0;
bool thread_safe_settings = false;

constexpr int response_timeout_ms = 10'000;
constexpr int connect_timeout_ms = 4'000;

enum class Step { connect, open, list, read };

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

bool is_connection_loss(int error) {
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ETIMEDOUT ||
           error == ECONNABORTED || error == EIO || error == EBADF;
}

// Characters that would make the address name another server, or a user, or a port.
bool bad_host_char(unsigned char c) {
    return c <= ' ' || c == 0x7f || std::strchr("/\\@:?#%[]", c) != nullptr;
}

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

// What the TCP probe found: the failure text, or none when a port answered or when the system
// resolver does not know the name.
struct Probe {
    std::optional<std::string> failure;
    bool name_known = true;
};

// A plain TCP connect with a deadline: libsmbclient's own connect waits far longer for a host
// that does not answer. Ports tried together: the given one, or 445 and 139.
Probe probe_tcp(const std::string& host, std::optional<std::uint16_t> port) {
    std::vector<std::uint16_t> ports =
        port ? std::vector<std::uint16_t>{*port} : std::vector<std::uint16_t>{445, 139};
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
            sockaddr_storage address{};
            std::memcpy(&address, info->ai_addr, info->ai_addrlen);
            if (info->ai_family == AF_INET)
                reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(p);
            else if (info->ai_family == AF_INET6)
                reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(p);
            else
                continue;
            int fd = socket(info->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                continue;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), info->ai_addrlen) == 0) {
                ::close(fd);
                for (auto& s : sockets)
                    ::close(s.fd);
                freeaddrinfo(found);
                return {};
            }
            if (errno != EINPROGRESS) {
                last_error = errno;
                ::close(fd);
                continue;
            }
            sockets.push_back({fd, POLLOUT, 0});
        }
    }
    freeaddrinfo(found);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connect_timeout_ms);
    bool reached = false;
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
            getsockopt(it->fd, SOL_SOCKET, SO_ERROR, &error, &length);
            ::close(it->fd);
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
    return {std::strerror(last_error)};
}

// An address as the SMB client takes it without looking anything up: IPv6 in the literal-name
// form, since the client reads no bracketed address in a URL.
std::string address_text(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
        return text;
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    std::string literal = text;
    std::ranges::replace(literal, ':', '-');
    if (v6.sin6_scope_id != 0)
        literal += "s" + std::to_string(v6.sin6_scope_id);
    return literal + ".ipv6-literal.net";
}

// The SMB client's own look-up (its name cache, broadcast, the system resolver, in the order its
// settings give), once per client and under a process-wide lock: the library keeps its name cache
// in a file opened once per process, which two threads may not read at once (look-ups from several
// threads corrupted the heap). The client then connects by the address, and the library looks
// nothing up. An IPv4 address needs no look-up, so it never waits behind a slow one.
std::optional<std::string> resolve_by_library(const std::string& host) {
    if (in_addr ignored{}; inet_pton(AF_INET, host.c_str(), &ignored) == 1)
        return host;
    static std::mutex lookups;
    std::lock_guard lock(lookups);
    sockaddr_storage found{};
    constexpr int file_server_type = 0x20;
    constexpr bool prefer_ipv4 = true;
    if (!smbclient().resolve_name(host.c_str(), &found, file_server_type, prefer_ipv4))
        return std::nullopt;
    return address_text(found);
}

} // namespace

std::expected<UncPath, std::string> parse_unc(std::string_view text) {
    if (!text.starts_with("\\\\"))
        return std::unexpected("a share path begins with two backslashes: " + std::string(text));
    auto rest = text.substr(2);
    auto separator = rest.find('\\');
    auto host = rest.substr(0, separator);
    if (host.empty())
        return std::unexpected("no server name in " + std::string(text));
    if (std::ranges::any_of(host, [](char c) { return bad_host_char(static_cast<unsigned char>(c)); }))
        return std::unexpected("invalid character in server name " + std::string(host));
    if (separator == std::string_view::npos || separator + 1 == rest.size())
        return std::unexpected("no share name in " + std::string(text));
    auto share = rest.substr(separator + 1);
    if (share.find_first_of("\\/") != std::string_view::npos)
        return std::unexpected("a share name holds no path: " + std::string(share));
    if (std::ranges::any_of(share, [](unsigned char c) { return c < ' ' || c == 0x7f; }))
        return std::unexpected("invalid character in share name " + std::string(share));
    return UncPath{std::string(host), std::string(share)};
}

std::shared_ptr<SmbClient> SmbClient::make(std::optional<std::uint16_t> port) {
    return std::shared_ptr<SmbClient>(new SmbClient(port));
}

SmbClient::SmbClient(std::optional<std::uint16_t> port) : port_(port) {
    if (!load_smbclient())
        return;
    std::lock_guard lock(process_mutex());
    bool threads = enable_samba_threads();
    context_ = smbclient().smbc_new_context();
    if (!context_)
        return;
    if (live_contexts == 0)
        thread_safe_settings = use_thread_safe_settings();
    parallel_ = threads && thread_safe_settings && fill_process_wide_tables();
    if (port)
        smbclient().smbc_setPort(context_, *port);
    smbclient().smbc_setTimeout(context_, response_timeout_ms);
    // A refused login must fail, not fall back to a guest session behind the caller's back.
    smbclient().smbc_setOptionNoAutoAnonymousLogin(context_, 1);
    smbclient().smbc_setOptionUserData(context_, this);
    smbclient().smbc_setFunctionAuthDataWithContext(context_, &SmbClient::authenticate);
    if (!smbclient().smbc_init_context(context_)) {
        smbclient().smbc_free_context(context_, 1);
        context_ = nullptr;
        return;
    }
    ++live_contexts;
}

SmbClient::~SmbClient() {
    if (!context_)
        return;
    // Logging off waits for the server's answer, up to the response time-out for one that sleeps:
    // done first, so that only the library's count of its contexts is kept under the process lock.
    if (parallel_)
        smbclient().smbc_getFunctionPurgeCachedServers(context_)(context_);
    std::lock_guard lock(process_mutex());
    smbclient().smbc_free_context(context_, 1);
    --live_contexts;
}

void SmbClient::authenticate(SMBCCTX* context, const char*, const char*, char*, int, char* username,
                             int username_length, char* password, int password_length) {
    auto* self = static_cast<SmbClient*>(smbclient().smbc_getOptionUserData(context));
    std::snprintf(username, username_length, "%s", self->username_.c_str());
    std::snprintf(password, password_length, "%s", self->password_.c_str());
}

std::string SmbClient::url_of(std::string_view relative_path) const {
    std::string url =
        "smb://" + (address_.empty() ? share_->host : address_) + "/" + percent_encode(share_->share);
    std::size_t start = 0;
    while (start <= relative_path.size() && !relative_path.empty()) {
        auto end = relative_path.find('/', start);
        auto segment = relative_path.substr(start, end == std::string_view::npos ? end : end - start);
        if (!segment.empty())
            url += "/" + percent_encode(segment);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return url;
}

void SmbClient::note_failure(int error_number) {
    if (is_connection_loss(error_number))
        broken_ = true;
}

std::expected<void, std::string> SmbClient::connect(const UncPath& share, const std::string& username,
                                                    const std::string& password) {
    if (!context_) {
        const auto& loaded = load_smbclient();
        return std::unexpected(loaded ? "Failed to set up the SMB client library" : loaded.error());
    }
    if (!probed_) {
        auto probe = probe_tcp(share.host, port_);
        unreachable_ = std::move(probe.failure);
        name_known_ = probe.name_known;
        probed_ = true;
    }
    if (unreachable_)
        return std::unexpected(*unreachable_);
    if (address_.empty() && smbclient().resolve_name) {
        auto address = resolve_by_library(share.host);
        if (!address)
            return std::unexpected("Failed to resolve " + share.host);
        address_ = std::move(*address);
    }
    std::lock_guard lock(call_lock());
    share_ = share;
    username_ = username;
    password_ = password;
    auto url = url_of("");
    SMBCFILE* dir = smbclient().smbc_getFunctionOpendir(context_)(context_, url.c_str());
    if (!dir) {
        int error = errno;
        // The SMB client's own look-up of a name that the system resolver does not know either
        // fails as an invalid parameter.
        if (error == EINVAL && !name_known_)
            return std::unexpected("Failed to resolve " + share.host);
        return std::unexpected(display_text(error, Step::connect));
    }
    smbclient().smbc_getFunctionClosedir(context_)(context_, dir);
    broken_ = false;
    return {};
}

std::expected<std::vector<DirEntry>, std::string> SmbClient::list_directory(std::string_view relative_path) {
    std::lock_guard lock(call_lock());
    if (!share_)
        return std::unexpected("the client is not connected");
    auto url = url_of(relative_path);
    SMBCFILE* dir = smbclient().smbc_getFunctionOpendir(context_)(context_, url.c_str());
    if (!dir) {
        int error = errno;
        note_failure(error);
        return std::unexpected(display_text(error, Step::list));
    }
    std::vector<DirEntry> entries;
    auto next = smbclient().smbc_getFunctionReaddirPlus(context_);
    while (const libsmb_file_info* info = next(context_, dir))
        entries.push_back({info->name ? info->name : "", (info->attrs & 0x10) != 0});
    smbclient().smbc_getFunctionClosedir(context_)(context_, dir);
    return entries;
}

std::expected<std::unique_ptr<SmbFile>, std::string> SmbClient::open_file(std::string_view relative_path) {
    std::lock_guard lock(call_lock());
    if (!share_)
        return std::unexpected("the client is not connected");
    auto url = url_of(relative_path);
    SMBCFILE* file = smbclient().smbc_getFunctionOpen(context_)(context_, url.c_str(), O_RDONLY, 0);
    if (!file) {
        int error = errno;
        note_failure(error);
        return std::unexpected(display_text(error, Step::open));
    }
    struct stat info {};
    if (smbclient().smbc_getFunctionFstat(context_)(context_, file, &info) < 0) {
        int error = errno;
        note_failure(error);
        smbclient().smbc_getFunctionClose(context_)(context_, file);
        return std::unexpected(display_text(error, Step::open));
    }
    if (S_ISDIR(info.st_mode)) {
        smbclient().smbc_getFunctionClose(context_)(context_, file);
        return std::unexpected(display_text(EISDIR, Step::open));
    }
    return std::unique_ptr<SmbFile>(
        new SmbFile(shared_from_this(), file, static_cast<std::uint64_t>(info.st_size)));
}

std::mutex& SmbClient::call_lock() {
    return parallel_ ? calls_ : process_mutex();
}

bool SmbClient::broken() const {
    return broken_;
}

SmbFile::~SmbFile() {
    close();
}

std::expected<std::size_t, std::string> SmbFile::read_at(std::uint64_t offset,
                                                         std::span<std::uint8_t> buffer) {
    std::lock_guard lock(client_->call_lock());
    if (!file_)
        return std::unexpected("the file is closed");
    auto* context = client_->context_;
    if (smbclient().smbc_getFunctionLseek(context)(context, file_, static_cast<off_t>(offset), SEEK_SET) <
        0) {
        int error = errno;
        client_->note_failure(error);
        return std::unexpected(display_text(error, Step::read));
    }
    auto count = smbclient().smbc_getFunctionRead(context)(context, file_, buffer.data(), buffer.size());
    if (count < 0) {
        int error = errno;
        client_->note_failure(error);
        return std::unexpected(display_text(error, Step::read));
    }
    return static_cast<std::size_t>(count);
}

void SmbFile::close() {
    std::lock_guard lock(client_->call_lock());
    if (!file_)
        return;
    smbclient().smbc_getFunctionClose(client_->context_)(client_->context_, file_);
    file_ = nullptr;
}

} // namespace halvix::commands::smb
