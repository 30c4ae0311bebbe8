// The SMB source's shared state: the login record of every registered library, the connected
// clients of the streaming proxy and the slot of the running proxy server.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace halvix::http {
class Server;
}

namespace halvix::commands::smb {

struct SmbCredentials {
    std::string host, share, username, password;
    std::optional<std::uint16_t> port;
    bool operator==(const SmbCredentials&) const = default;
};

class SmbClient;

// A value behind its own lock, shared by handle between the state and the proxy's router.
template <class T> struct Guarded {
    std::mutex mutex;
    T value;
};

using CredentialMap = Guarded<std::map<std::string, SmbCredentials>>;
using ClientCache = Guarded<std::map<std::string, std::shared_ptr<SmbClient>>>;

struct SmbState {
    std::shared_ptr<CredentialMap> library_credentials = std::make_shared<CredentialMap>();
    std::shared_ptr<ClientCache> client_cache = std::make_shared<ClientCache>();
    std::shared_ptr<Guarded<std::shared_ptr<http::Server>>> proxy_handle =
        std::make_shared<Guarded<std::shared_ptr<http::Server>>>();
    // The proxy's path key, read at the first start and kept for the process, so that a running
    // proxy and the URL that a start answers always agree. Under proxy_handle's lock.
    std::string proxy_path_key;
};

} // namespace halvix::commands::smb
