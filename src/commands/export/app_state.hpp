// The export server's shared state: the running server and SSDP responder, and the pending
// answers that the page gives to the server's requests.
#pragma once

#include <memory>
#include <mutex>

namespace halvix::commands::export_server {

class ServerTask;
class ResponderTask;
template <class... Values> class OneShotSender;

// One shared lock around an optional value; held only to take, replace or read it.
template <class T> struct Slot {
    std::mutex mutex;
    std::shared_ptr<T> value;

    std::shared_ptr<T> replace(std::shared_ptr<T> next) {
        std::lock_guard lock(mutex);
        value.swap(next);
        return next;
    }
    std::shared_ptr<T> take() { return replace(nullptr); }
};

struct AppState {
    std::shared_ptr<Slot<ServerTask>> server_handle = std::make_shared<Slot<ServerTask>>();
    std::shared_ptr<Slot<ResponderTask>> msearch_handle = std::make_shared<Slot<ResponderTask>>();
    // Each holds the sending end of the newest request of its route.
    std::shared_ptr<Slot<OneShotSender<>>> sync_ready_tx = std::make_shared<Slot<OneShotSender<>>>();
    std::shared_ptr<Slot<OneShotSender<bool>>> album_update_tx =
        std::make_shared<Slot<OneShotSender<bool>>>();
};

} // namespace halvix::commands::export_server
