// The SMB source's shared state: the login record of every registered library, the connected
// clients of the streaming proxy and the slot of the running proxy task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace halvix::commands::smb {

struct SmbCredentials {
    std::string host, share, username, password;
    std::optional<std::uint16_t> port;
};

class SmbClient;
class ProxyTask;

// A value behind its own lock, shared by handle between the state and the proxy's router.
template <class T> struct Guarded {
    std::mutex mutex;
    T value;
};

struct SmbState {
    std::shared_ptr<Guarded<std::map<std::string, SmbCredentials>>> library_credentials =
        std::make_shared<Guarded<std::map<std::string, SmbCredentials>>>();
    std::shared_ptr<Guarded<std::map<std::string, std::shared_ptr<SmbClient>>>> client_cache =
        std::make_shared<Guarded<std::map<std::string, std::shared_ptr<SmbClient>>>>();
    std::shared_ptr<Guarded<std::shared_ptr<ProxyTask>>> proxy_handle =
        std::make_shared<Guarded<std::shared_ptr<ProxyTask>>>();
};

} // namespace halvix::commands::smb
