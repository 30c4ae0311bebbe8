// Connecting to a share, the connectivity check and the share scan.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "commands/smb/check_helpers.hpp"
#include "commands/smb/records.hpp"
#include "commands/smb/smb_client.hpp"
#include "commands/smb/smb_state.hpp"
#include "error.hpp"
#include "framework/invocation.hpp"

namespace halvix::commands::smb {

inline constexpr std::string_view error_context = "smb_scan";

// A connect that failed, and how it left the connection to the server: one that stopped
// answering would cost every further attempt on it a deadline too. One whose helper could not be
// started never reached the server.
struct ConnectFailure : AppError {
    ConnectFailure(AppError error, smb_protocol::Loss loss, bool unstarted = false)
        : AppError(std::move(error)), loss(loss), unstarted(unstarted) {}
    smb_protocol::Loss loss;
    bool unstarted;
};

// One login with a user name; without one, Guest, anonymous and the empty name in turn, each
// with an empty password, until one gets through or the connection is lost. The client's helper
// is one of `helpers`. Blocks until the answers or their deadlines.
std::expected<std::shared_ptr<SmbClient>, ConnectFailure> connect_smb(const SmbCredentials& credentials,
                                                                      std::shared_ptr<SmbHelpers> helpers);
// The same on a given client, made for the credentials' port.
std::expected<std::shared_ptr<SmbClient>, ConnectFailure> connect_smb(const SmbCredentials& credentials,
                                                                      std::shared_ptr<SmbClient> client);

// Every connection problem becomes a result code; it fails only when the helper could not be
// started. The check connects in a helper of `helpers` and lets go of the connection before it
// answers. Blocks as connect_smb does.
Outcome<SmbConnectivityResult> check_smb_connectivity(CheckHelpers& helpers, const std::string& host,
                                                      const std::string& share,
                                                      std::optional<std::uint16_t> port,
                                                      const std::optional<std::string>& username,
                                                      const std::optional<std::string>& password);

// Adds every audio file below the share root to `folders`, keyed by its directory. Depth first,
// with its own list of directories still to visit, one directory open at a time.
std::expected<void, AppError> walk_smb_directory(SmbClient& client, const std::string& relative_path,
                                                 std::map<std::string, std::vector<ScannedItem>>& folders);

// Walks the whole share; only a complete walk stores the login for the proxy. Blocks as
// connect_smb does.
Outcome<ScanResult> scan_smb_share(std::shared_ptr<SmbHelpers> helpers, SmbState& state,
                                   const std::string& library_id, const std::string& host,
                                   std::optional<std::uint16_t> port, const std::string& share,
                                   const std::string& username, const std::string& password);

// The two commands: each runs on the SMB pool's short-lived set, with a helper of its own while it
// runs, and answers the call from there.
void check_smb_connectivity_command(framework::Invocation& call, const std::string& host,
                                    const std::string& share, std::optional<std::uint16_t> port,
                                    const std::optional<std::string>& username,
                                    const std::optional<std::string>& password);
void scan_smb_share_command(framework::Invocation& call, SmbState& state, const std::string& library_id,
                            const std::string& host, std::optional<std::uint16_t> port,
                            const std::string& share, const std::string& username,
                            const std::string& password);

} // namespace halvix::commands::smb
