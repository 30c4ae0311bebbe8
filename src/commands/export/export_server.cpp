// A start binds before it records anything, so a start that fails leaves a running server, its
// code and its file untouched.
#include "commands/export/export_server.hpp"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/export/export_file.hpp"
#include "commands/export/export_routes.hpp"
#include "commands/export/pairing.hpp"
#include "commands/export/ssdp_responder.hpp"
#include "framework/app.hpp"
#include "network_utils.hpp"

namespace halvix::commands::export_server {

Outcome<std::uint16_t> export_port() {
    const char* value = std::getenv("EXPORT_SERVER_PORT");
    if (value == nullptr)
        return default_export_port;
    std::string_view text(value);
    std::uint16_t port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port == 0)
        return fail("EXPORT_SERVER_PORT is not a port number: " + std::string(text));
    return port;
}

void ServerTask::abort() {
    server_->stop();
    remove_export_file(full_path_);
}

Outcome<std::string> start_export_server(framework::App& app, AppState& state, const std::string& full_path) {
    if (!full_path.starts_with("/"))
        return fail("Provided path is not absolute");
    // The path comes from the page; a server that chmods and unlinks it must touch nothing else.
    const std::string export_file = export_file_path(app).string();
    if (std::filesystem::path(full_path).lexically_normal() != export_file)
        return fail("The export server offers only its export file " + export_file + ", not " + full_path);
    ServerState server_state{export_file, &app, state.sync_ready_tx, state.album_update_tx};
    auto local_ip = network_utils::get_local_ip();
    if (!local_ip)
        return fail(local_ip.error());
    const std::string ip = local_ip->to_string();
    auto port = export_port();
    if (!port)
        return fail(port.error());
    auto instance_id = new_instance_id();
    auto code = new_verification_code();

    auto server = http::Server::bind(app.runtime().io(), "0.0.0.0", std::to_string(*port), export_backlog);
    if (!server)
        return fail(server.error());
    restrict_export_file(export_file);
    (*server)->serve(export_router(server_state));
    // A handle still in the slot belongs to a server that has ended: a running one would have
    // kept the port.
    state.server_handle->replace(std::make_shared<ServerTask>(std::move(*server), export_file));

    auto responder = ResponderTask::spawn(app.runtime().io(), {ip, *port, instance_id, code});
    if (auto previous = state.msearch_handle->replace(std::move(responder)))
        previous->abort();

    return nlohmann::ordered_json{{"code", code},
                                  {"url", "http://" + ip + ":" + std::to_string(*port) + "/download/db"}}
        .dump();
}

Outcome<> stop_export_server(AppState& state) {
    if (auto responder = state.msearch_handle->take())
        responder->abort();
    if (auto server = state.server_handle->take())
        server->abort();
    return {};
}

} // namespace halvix::commands::export_server
