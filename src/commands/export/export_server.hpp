// Start and stop of the export server: plain HTTP on port 41235 (or the port EXPORT_SERVER_PORT
// names) of every IPv4 interface, offering the library's export file to the phones of the LAN, with
// the SSDP responder that announces it.
#pragma once

#include <memory>
#include <string>

#include "commands/export/app_state.hpp"
#include "error.hpp"
#include "http/server.hpp"

namespace halvix::framework {
class App;
}

namespace halvix::commands::export_server {

inline constexpr std::uint16_t default_export_port = 41235;
inline constexpr int export_backlog = 128;

// The port of EXPORT_SERVER_PORT when it is set, else the default.
Outcome<std::uint16_t> export_port();

// One running server and the export file it offers.
class ServerTask {
public:
    ServerTask(std::unique_ptr<http::Server> server, std::string full_path)
        : server_(std::move(server)), full_path_(std::move(full_path)) {}

    // The port is free again, and the export file gone, once this returns.
    void abort();

private:
    std::unique_ptr<http::Server> server_;
    std::string full_path_;
};

// The JSON text {"code", "url"} of the new server.
Outcome<std::string> start_export_server(framework::App& app, AppState& state, const std::string& full_path);
Outcome<> stop_export_server(AppState& state);

} // namespace halvix::commands::export_server
