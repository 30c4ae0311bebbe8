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

// The one host the page's HTTP service never reaches.
inline constexpr const char* http_denied_host = "blocked.halvix.invalid";
// The scopes that the file service and the opener apply to all their operations.
framework::Scope fs_global_scope();
framework::Scope opener_global_scope();

framework::Context build_app_context(std::span<const framework::EmbeddedFile> page);

} // namespace halvix
