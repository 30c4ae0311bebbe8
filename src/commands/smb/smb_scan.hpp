// Connecting to a share, the connectivity check and the share scan.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "commands/smb/records.hpp"
#include "commands/smb/smb_client.hpp"
#include "commands/smb/smb_state.hpp"
#include "error.hpp"

namespace halvix::commands::smb {

inline constexpr std::string_view error_context = "smb_scan";

// One login with a user name; without one, Guest, anonymous and the empty name in turn, each
// with an empty password. Blocks on the network.
std::expected<std::shared_ptr<SmbClient>, AppError> connect_smb(const SmbCredentials& credentials);

// Never fails: every connection problem becomes a result code. Blocks on the network.
Outcome<SmbConnectivityResult> check_smb_connectivity(const std::string& host, const std::string& share,
                                                      std::optional<std::uint16_t> port,
                                                      const std::optional<std::string>& username,
                                                      const std::optional<std::string>& password);

// Adds every audio file below the share root to `folders`, keyed by its directory. Depth first,
// with its own list of directories still to visit, one directory open at a time.
std::expected<void, AppError> walk_smb_directory(SmbClient& client, const std::string& relative_path,
                                                 std::map<std::string, std::vector<ScannedItem>>& folders);

// Walks the whole share; only a complete walk stores the login for the proxy. Blocks on the network.
Outcome<ScanResult> scan_smb_share(SmbState& state, const std::string& library_id, const std::string& host,
                                   std::optional<std::uint16_t> port, const std::string& share,
                                   const std::string& username, const std::string& password);

} // namespace halvix::commands::smb
