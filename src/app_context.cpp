// The compiled-in configuration.
#include "app_context.hpp"

#include "permissions/app_permissions.hpp"
#include "window_icon.hpp"

namespace halvix {

// Fills an AppConfig and a PackageInfo with fixed values and moves both into the returned context,
// next to the permissions, the icon and the page files the caller passes in. The version stands
// here as three numbers and in app_version as text, so a change to 0.9.4 has to be made in both
// places.
framework::Context build_app_context(std::span<const framework::EmbeddedFile> page) {
    framework::AppConfig config;
    config.product_name = product_name;
    config.version = app_version;
    config.identifier = app_identifier;
    framework::WindowConfig main;
    // on_second_instance looks the window up by this label to focus it, so both must use the same
    // text.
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
