// The compiled-in application context: identity, windows, services' settings, the permission set,
// the embedded page and the default window icon. Built once before the application; immutable.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "acl.hpp"
#include "assets.hpp"

namespace halvix::framework {

struct WindowConfig {
    std::string label;
    std::string url = "index.html";
    std::string title;
    int width = 800, height = 600;
    int min_width = 0, min_height = 0;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier; // reverse-domain; names the per-user folders
    std::vector<WindowConfig> windows;
    std::vector<std::string> deep_link_schemes;
};

struct PackageInfo {
    std::string name;
    std::string description;
    std::string native_name;
    int major = 0, minor = 0, patch = 0;
};

struct WindowIcon {
    int width = 0, height = 0;
    std::span<const unsigned char> rgba;
};

struct Context {
    AppConfig config;
    PackageInfo package;
    Manifest own_permissions;
    std::vector<Capability> capabilities;
    EmbeddedAssets assets;
    WindowIcon icon;
};

} // namespace halvix::framework
