// Who may call what: the application's own commands and the services, granted to window `main`.
#include "permissions/app_permissions.hpp"

#include <algorithm>

namespace halvix {

// Builds the table that ties each permission identifier to the commands it opens.
// main_capability() walks this same table and grants every entry, so a permission added here
// reaches window `main` without a second edit.
framework::Manifest own_permissions() {
    framework::Manifest manifest;
    manifest.name = ""; // the application's own commands are named without a prefix
    manifest.permissions.push_back(
        {"ai-default", {"check_model_status", "download_model", "process_query"}, {}, {}});
    // Playback, playlist and amplify commands stand or fall together under one identifier. A new
    // audio command has to be named here to be covered by it.
    manifest.permissions.push_back(
        {"audio-default",
         {"play", "pause", "stop", "load", "load_next", "seek", "get_volume", "set_volume", "get_position",
          "set_playlist", "add_to_playlist", "get_playlist", "get_current_track", "get_transport_info",
          "seek_index", "get_amplify_settings", "set_amplify_settings"},
         {},
         {}});
    // Written out because the loop below would name it "allow-allow-folder".
    manifest.permissions.push_back({"allow-folder", {"allow_folder"}, {}, {}});
    for (const char* command :
         {"check_smb_connectivity", "forget_smb_credentials", "get_launch_args", "get_local_interfaces",
          "is_sandboxed", "notify_album_update", "notify_sync_ready", "register_smb_credentials",
          "scan_filesystem", "scan_smb_share", "start_export_server", "start_smb_proxy",
          "start_ssdp_raw_scan", "stop_export_server", "stop_smb_proxy"}) {
        // The identifier is derived and the command keeps its own spelling: "scan_smb_share" is
        // opened by "allow-scan-smb-share".
        std::string identifier = std::string("allow-") + command;
        std::replace(identifier.begin(), identifier.end(), '_', '-');
        manifest.permissions.push_back({identifier, {command}, {}, {}});
    }
    return manifest;
}

namespace {

// One scope rule as an object with a single key: entry("url", "tel:*") gives {"url": "tel:*"}.
framework::json entry(const char* key, std::string pattern) {
    framework::json out = framework::json::object();
    out[key] = std::move(pattern);
    return out;
}

} // namespace

// The first list of a scope allows and the second denies. The file service is built with this
// scope, and main_capability() attaches it to each file grant as well, so a change here moves
// both.
framework::Scope fs_global_scope() {
    return {{entry("path", "$APPLOCALDATA/**")}, {}};
}

framework::Scope opener_global_scope() {
    return {{entry("url", "mailto:*"), entry("url", "tel:*"), entry("url", "http://*"),
             entry("url", "https://*")},
            {}};
}

framework::Capability main_capability() {
    framework::Capability capability;
    capability.identifier = "main-capability";
    capability.windows = {"main"};
    capability.local_origin_only = true;
    // Without a second argument the grant carries an empty scope.
    auto grant = [&](std::string permission, framework::Scope scope = {}) {
        capability.grants.push_back({std::move(permission), std::move(scope)});
    };
    // The loop variable refers into a temporary manifest, which the range-for keeps alive until
    // the loop ends.
    for (const auto& permission : own_permissions().permissions)
        grant(permission.identifier);
    grant("event:default");
    for (const char* op : {"resolve-directory", "join", "dirname"})
        grant(std::string("path:allow-") + op);
    grant("window:allow-hide");
    grant("window:allow-close");
    grant("log:allow-log");
    for (const char* op : {"exists", "mkdir", "read-file", "read-file-range", "read-file-heads",
                           "read-text-file", "write-file", "write-text-file", "remove"})
        grant(std::string("fs:allow-") + op, fs_global_scope());
    grant("dialog:allow-open");
    grant("dialog:allow-message");
    grant("deep-link:allow-is-registered");
    // The folder itself is listed beside the pattern for what lies under it.
    grant("opener:allow-open-path",
          {{entry("path", "$APPLOCALDATA"), entry("path", "$APPLOCALDATA/**")}, {}});
    // No scope of its own: the URL patterns come from opener_global_scope(), which the opener
    // service is built with.
    grant("opener:allow-open-url");
    // Allows every URL pattern, then denies the one host. HttpPlugin is built without a scope, so
    // the rule travels with the grants, and each of the four fetch steps needs it.
    framework::Scope http{{entry("url", "*://*:*")}, {entry("url", std::string("*://") + http_denied_host)}};
    for (const char* op : {"fetch", "fetch-read-body", "fetch-cancel", "fetch-cancel-body"})
        grant(std::string("http:allow-") + op, http);
    grant("download:allow-download");
    for (const char* op : {"get", "set", "delete"})
        grant(std::string("secrets:allow-") + op);
    return capability;
}

} // namespace halvix
