// Our one wrapper over libsmbclient: a client is one library context (one connection to one
// share). Clients work in parallel; the calls on one client take turns. Its failures come back as
// display texts that name the server's refusal the way the error classifier reads them
// ("Logon Failure (0xC000006D)", "Bad Network Name (0xC00000CC)").
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct _SMBCCTX;
struct _SMBCFILE;

namespace halvix::commands::smb {

// A parsed share path: "\\host\share".
struct UncPath {
    std::string host, share;
};

// Refuses a text without two leading backslashes, an empty server or share name, a share with
// a further path, and characters that would change which server the address names.
std::expected<UncPath, std::string> parse_unc(std::string_view text);

struct DirEntry {
    std::string name;
    bool is_directory = false;
};

class SmbFile;

class SmbClient : public std::enable_shared_from_this<SmbClient> {
public:
    // The client's defaults, unsigned guest sessions allowed, and the TCP port when given.
    static std::shared_ptr<SmbClient> make(std::optional<std::uint16_t> port);
    ~SmbClient();
    SmbClient(const SmbClient&) = delete;
    SmbClient& operator=(const SmbClient&) = delete;

    // Not for concurrent use on one client. Opens the connection, negotiates, logs in with the name and
    // password and attaches the share. May be called again after a failure. Bounded in time: a host that does
    // not answer fails after a few seconds.
    std::expected<void, std::string> connect(const UncPath& share, const std::string& username,
                                             const std::string& password);

    // The entries of a directory of the connected share ("" is its root, "/" separates folders),
    // "." and ".." included as the server lists them.
    std::expected<std::vector<DirEntry>, std::string> list_directory(std::string_view relative_path);

    // Opens an existing file of the connected share for reading.
    std::expected<std::unique_ptr<SmbFile>, std::string> open_file(std::string_view relative_path);

    // True once an operation failed in a way that means the connection itself is gone.
    bool broken() const;

private:
    friend class SmbFile;
    explicit SmbClient(std::optional<std::uint16_t> port);
    std::string url_of(std::string_view relative_path) const;
    void note_failure(int error_number);

    // The lock each call takes: a context serves one call at a time, and open files of the client
    // share it.
    std::mutex& call_lock();

    _SMBCCTX* context_ = nullptr;
    bool parallel_ = false; // separate clients may call at the same time
    std::mutex calls_;
    std::optional<std::uint16_t> port_;
    std::optional<UncPath> share_;
    std::string username_, password_;
    std::optional<std::string> unreachable_; // the TCP probe's failure, kept for later attempts
    bool probed_ = false;
    bool name_known_ = true; // to the system resolver
    std::string address_;    // the host as the SMB client's look-up found it; empty: not looked up
    std::atomic<bool> broken_ = false;

    static void authenticate(_SMBCCTX* context, const char* server, const char* share, char* workgroup,
                             int workgroup_length, char* username, int username_length, char* password,
                             int password_length);
};

// An open file; closing it (or dropping it) ends it on the server. Keeps its client alive.
class SmbFile {
public:
    ~SmbFile();
    std::uint64_t size() const { return size_; }
    // Fills the front of the buffer from the offset; 0 at or past the end of the file.
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);
    void close();

private:
    friend class SmbClient;
    SmbFile(std::shared_ptr<SmbClient> client, _SMBCFILE* file, std::uint64_t size)
        : client_(std::move(client)), file_(file), size_(size) {}
    std::shared_ptr<SmbClient> client_;
    _SMBCFILE* file_;
    std::uint64_t size_;
};

} // namespace halvix::commands::smb
