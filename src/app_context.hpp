// The compiled-in context of Halvix: identity, window `main`, URL scheme, permission set,
// embedded page and window icon.
#pragma once

#include <span>

#include "framework/context.hpp"

namespace halvix {

inline constexpr const char* product_name = "Halvix";
inline constexpr const char* app_version = "0.9.4";
inline constexpr const char* app_identifier = "app.halvix.player";

// The application's own permissions: one per command group or command.
framework::Manifest own_permissions();
// The one capability: window `main` on the application's own origin.
framework::Capability main_capability();

framework::Context build_app_context(std::span<const framework::EmbeddedFile> page);

} // namespace halvix
