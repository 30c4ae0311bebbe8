// The export server's two routes and the commands through which the page answers them: a route
// asks the page by an event, parks the sending end of a one-shot signal in its slot and waits up
// to ten seconds for the notify command that fires it.
#pragma once

#include <memory>
#include <string>

#include "commands/export/app_state.hpp"
#include "error.hpp"
#include "http/router.hpp"

namespace halvix::framework {
class App;
}

namespace halvix::commands::export_server {

// What every request of one server shares: the file it offers and the slots the page answers in.
struct ServerState {
    std::string full_path;
    framework::App* app_handle;
    std::shared_ptr<Slot<OneShotSender<>>> sync_ready_tx;
    std::shared_ptr<Slot<OneShotSender<bool>>> album_update_tx;
};

http::Task<http::Response> serve_file(ServerState state);
http::Task<http::Response> receive_album(ServerState state, const http::Request& request);

http::Router export_router(const ServerState& state);

Outcome<> notify_sync_ready(AppState& state);
Outcome<> notify_album_update(AppState& state, bool found);

} // namespace halvix::commands::export_server
