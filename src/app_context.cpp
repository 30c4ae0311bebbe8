// The compiled-in configuration and permission set.
#include "app_context.hpp"

#include <algorithm>

#include "window_icon.hpp"

namespace halvix {

framework::Manifest own_permissions() {
    framework::Manifest manifest;
    manifest.name = ""; // the application's own commands are named without a prefix
    manifest.permissions.push_back(
        {"ai-default", {"check_model_status", "download_model", "process_query"}, {}, {}});
    manifest.permissions.push_back(
        {"audio-default",
         {"play", "pause", "stop", "load", "load_next", "seek", "get_volume", "set_volume", "get_position",
          "set_playlist", "add_to_playlist", "get_playlist", "get_current_track", "get_transport_info",
          "seek_index", "get_amplify_settings", "set_amplify_settings"},
         {},
         {}});
    manifest.permissions.push_back({"allow-folder", {"allow_folder"}, {}, {}});
    for (const char* command :
         {"check_smb_connectivity", "get_launch_args", "get_local_interfaces", "is_sandboxed",
          "notify_album_update", "notify_sync_ready", "register_smb_credentials", "scan_filesystem",
          "scan_smb_share", "start_export_server", "start_smb_proxy", "start_ssdp_raw_scan",
          "stop_export_server", "stop_smb_proxy"}) {
        std::string identifier = std::string("allow-") + command;
        std::replace(identifier.begin(), identifier.end(), '_', '-');
        manifest.permissions.push_back({identifier, {command}, {}, {}});
    }
    return manifest;
}

framework::Capability main_capability() {
    framework::Capability capability;
    capability.identifier = "main-capability";
    capability.windows = {"main"};
    capability.local_origin_only = true;
    for (const auto& permission : own_permissions().permissions)
        capability.grants.push_back({permission.identifier, {}});
    capability.grants.push_back({"event:default", {}});
    capability.grants.push_back({"log:default", {}});
    return capability;
}

framework::Context build_app_context(std::span<const framework::EmbeddedFile> page) {
    framework::AppConfig config;
    config.product_name = product_name;
    config.version = app_version;
    config.identifier = app_identifier;
    framework::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Halvix";
    main.width = 800;
    main.height = 1024;
    main.min_width = 440;
    main.min_height = 600;
    config.windows.push_back(main);
    config.deep_link_schemes = {"halvix"};

    framework::PackageInfo package;
    package.name = "Halvix";
    package.description = "A multiplatform music player app built for the music you own.";
    package.native_name = "halvix";
    package.major = 0;
    package.minor = 9;
    package.patch = 4;

    return framework::Context{std::move(config),
                              std::move(package),
                              own_permissions(),
                              {main_capability()},
                              framework::EmbeddedAssets(page),
                              {window_icon_size, window_icon_size, window_icon()}};
}

} // namespace halvix
