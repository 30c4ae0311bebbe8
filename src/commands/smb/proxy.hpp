// The streaming proxy: the commands that register logins and start and stop it, and its routes
// ("/health", "/smb/:library_id", "/smb/:library_id/*path"), each below the path key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/smb/ranges.hpp"
#include "commands/smb/smb_state.hpp"
#include "error.hpp"
#include "framework/app.hpp"
#include "http/router.hpp"

namespace halvix::commands::smb {

// The router's view of the state: further handles of the same two maps.
struct ProxyState {
    std::shared_ptr<CredentialMap> library_credentials;
    std::shared_ptr<ClientCache> client_cache;
    SmbPool& pool; // where the blocking SMB calls run: the SMB pool of the server's io_context
};

// Every route lies below "/" + path_key; any other path is answered 404.
http::Router proxy_router(ProxyState state, const std::string& path_key);

Outcome<void> register_smb_credentials(SmbState& state, const std::string& library_id,
                                       const std::string& host, std::optional<std::uint16_t> port,
                                       const std::string& share, const std::string& username,
                                       const std::string& password);

// Removes a library's login and its cached connection, so a deleted library is no longer served.
Outcome<void> forget_smb_credentials(SmbState& state, const std::string& library_id);

// The base URL "http://<LAN address>:<port>/<path key>"; the port text is SMB_PROXY_PORT or
// "41236", the key the one kept in the app's data folder.
Outcome<std::string> start_smb_proxy(framework::App& app, SmbState& state);
Outcome<bool> stop_smb_proxy(SmbState& state);

} // namespace halvix::commands::smb
