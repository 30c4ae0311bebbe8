// The helper's one libsmbclient context: one connection to one share, used by one thread. Its
// failures come back as display texts that name the server's refusal the way the app's error
// classifier reads them ("Logon Failure (0xC000006D)", "Bad Network Name (0xC00000CC)"), with
// what they left of the connection.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/smb/helper_protocol.hpp"

struct _SMBCCTX;
struct _SMBCFILE;

namespace halvix::smb_helper {

struct Failure {
    std::string text;
    smb_protocol::Loss loss = smb_protocol::Loss::none;
};

struct Entry {
    std::string name;
    bool is_directory = false;
};

struct OpenFile {
    std::uint32_t handle = 0;
    std::uint64_t size = 0;
    smb_protocol::Kind kind = smb_protocol::Kind::file;
};

class SambaClient {
public:
    SambaClient() = default;
    ~SambaClient();
    SambaClient(const SambaClient&) = delete;
    SambaClient& operator=(const SambaClient&) = delete;

    // Opens the connection, negotiates, logs in with the name and password and attaches the
    // share. May be called again after a failure; the port is the one of the first call.
    std::expected<void, Failure> connect(const std::string& host, const std::string& share,
                                         const std::string& username, const std::string& password,
                                         std::uint16_t port);
    // The entries of a directory of the share ("" is its root, "/" separates folders), "." and
    // ".." included as the server lists them.
    std::expected<std::vector<Entry>, Failure> list(const std::string& relative_path);
    std::expected<OpenFile, Failure> open(const std::string& relative_path);
    // Fills the front of the buffer from the offset; 0 at or past the end of the file.
    std::expected<std::size_t, Failure> read(std::uint32_t handle, std::uint64_t offset,
                                             std::span<std::uint8_t> buffer);
    void close(std::uint32_t handle);

private:
    std::string url_of(const std::string& relative_path) const;
    bool make_context(std::uint16_t port);

    _SMBCCTX* context_ = nullptr;
    std::string host_, share_, username_, password_;
    bool connected_ = false;
    std::optional<Failure> unreachable_; // the TCP probe's failure, kept for later attempts
    bool probed_ = false;
    bool name_known_ = true; // to the system resolver
    std::map<std::uint32_t, _SMBCFILE*> files_;
    std::uint32_t next_handle_ = 1;

    static void authenticate(_SMBCCTX* context, const char* server, const char* share, char* workgroup,
                             int workgroup_length, char* username, int username_length, char* password,
                             int password_length);
};

} // namespace halvix::smb_helper
