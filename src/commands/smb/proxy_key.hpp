// The proxy's path key: an unguessable segment of this installation's own at the head of every
// proxy URL, so that a LAN host that knows a share's name still cannot read it through the proxy.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace halvix::commands::smb {

// The key kept in `folder` (made on first use, readable by the owner only), the same across
// restarts; the error text when it can be neither read nor made.
std::expected<std::string, std::string> proxy_path_key(const std::filesystem::path& folder);

} // namespace halvix::commands::smb
