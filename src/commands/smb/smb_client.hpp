// An SMB client: one connection to one share, held by an SMB helper process of its own (the app
// itself never loads the SMB library). Clients work in parallel; the calls on one client take
// turns, each bounded by its deadline. Its failures come back as the display texts of the helper's
// SMB client, which name the server's refusal the way the error classifier reads them
// ("Logon Failure (0xC000006D)", "Bad Network Name (0xC00000CC)").
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/smb/helper_process.hpp"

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
    // The client's defaults, unsigned guest sessions allowed, and the TCP port when given. Its
    // helper is `helper` when one is given (a helper with no connection, which the client does not
    // share), else one of `helpers`, started at the first call.
    static std::shared_ptr<SmbClient> make(std::optional<std::uint16_t> port,
                                           std::shared_ptr<SmbHelpers> helpers,
                                           std::shared_ptr<HelperProcess> helper = nullptr);
    SmbClient(const SmbClient&) = delete;
    SmbClient& operator=(const SmbClient&) = delete;

    // Opens the connection, negotiates, logs in with the name and password and attaches the share.
    // May be called again after a failure.
    std::expected<void, std::string> connect(const UncPath& share, const std::string& username,
                                             const std::string& password);

    // The entries of a directory of the connected share ("" is its root, "/" separates folders),
    // "." and ".." included as the server lists them.
    std::expected<std::vector<DirEntry>, std::string> list_directory(std::string_view relative_path);

    // Opens an existing file of the connected share for reading.
    std::expected<std::unique_ptr<SmbFile>, std::string> open_file(std::string_view relative_path);

    // How the connection to the server was first lost, if it was: every later call fails then,
    // as that loss did.
    smb_protocol::Loss lost() const { return lost_; }
    bool broken() const { return lost_ != smb_protocol::Loss::none; }
    // Whether the last call failed because its helper could not be started: that says nothing of
    // the server.
    bool unstarted() const { return unstarted_; }

private:
    friend class SmbFile;
    SmbClient(std::optional<std::uint16_t> port, std::shared_ptr<SmbHelpers> helpers,
              std::shared_ptr<HelperProcess> helper)
        : port_(port), helpers_(std::move(helpers)), helper_(std::move(helper)) {}

    // Takes the fields of an ok answer into the caller's results; false when they break the
    // protocol.
    using AnswerFields = std::function<bool(const HelperProcess::Answer&)>;

    // One request and its answer, each call in turn, with the silence that the request may wait
    // for a byte of its answer; a failure gives its display text. The answer's fields are taken in
    // the call's turn, and an answer whose fields break the protocol kills the helper in that turn:
    // the request fails as a lost connection, as every later one does. A read's bytes go into the
    // data buffer when one is given.
    std::expected<void, std::string> call(const std::string& request, std::chrono::milliseconds silence,
                                          const AnswerFields& take_fields,
                                          std::span<std::uint8_t> data_buffer = {});
    std::string lose(smb_protocol::Loss loss, std::string text); // under calls_
    std::string lose_helper();                                   // under calls_

    std::optional<std::uint16_t> port_;
    std::shared_ptr<SmbHelpers> helpers_;
    std::mutex calls_;
    std::shared_ptr<HelperProcess> helper_;
    std::atomic<smb_protocol::Loss> lost_ = smb_protocol::Loss::none;
    std::string lost_text_; // under calls_
    std::atomic<bool> unstarted_ = false;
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
    SmbFile(std::shared_ptr<SmbClient> client, std::uint32_t handle, std::uint64_t size)
        : client_(std::move(client)), handle_(handle), size_(size) {}
    std::shared_ptr<SmbClient> client_;
    std::optional<std::uint32_t> handle_; // none once closed
    std::uint64_t size_;
};

} // namespace halvix::commands::smb
