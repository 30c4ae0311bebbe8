// The export server's shared state: the running server and SSDP responder, and the pending
// answers that the page gives to the server's requests.
#pragma once

#include <memory>
#include <mutex>

namespace halvix::commands::export_server {

class ServerTask;
class ResponderTask;
template <class T> class OneShotSender;

// One shared lock around an optional value.
template <class T> struct Slot {
    std::mutex mutex;
    std::shared_ptr<T> value;
};

struct AppState {
    std::shared_ptr<Slot<ServerTask>> server_handle = std::make_shared<Slot<ServerTask>>();
    std::shared_ptr<Slot<ResponderTask>> msearch_handle = std::make_shared<Slot<ResponderTask>>();
    std::shared_ptr<Slot<OneShotSender<void>>> sync_ready_tx = std::make_shared<Slot<OneShotSender<void>>>();
    std::shared_ptr<Slot<OneShotSender<bool>>> album_update_tx =
        std::make_shared<Slot<OneShotSender<bool>>>();
};

} // namespace halvix::commands::export_server
