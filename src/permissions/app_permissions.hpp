// The permission set in one place: the application's own permissions, the one capability that
// grants them and the services' operations to window `main`, and the scopes the services apply.
#pragma once

#include "framework/acl.hpp"

namespace halvix {

// The application's own permissions: one per command group or command.
framework::Manifest own_permissions();
// The one capability: window `main` on the application's own origin.
framework::Capability main_capability();

// The one host the page's HTTP service never reaches.
inline constexpr const char* http_denied_host = "blocked.halvix.invalid";
// The scopes that the file service and the opener apply to all their operations.
framework::Scope fs_global_scope();
framework::Scope opener_global_scope();

} // namespace halvix
