// The compiled-in context of Halvix: identity, window `main`, URL scheme, the permission set of
// permissions/, embedded page and window icon.
#pragma once

#include <span>

#include "framework/context.hpp"
#include "permissions/app_permissions.hpp"

namespace halvix {

inline constexpr const char* product_name = "Halvix";
inline constexpr const char* app_version = "0.9.4";
inline constexpr const char* app_identifier = "app.halvix.player";

framework::Context build_app_context(std::span<const framework::EmbeddedFile> page);

} // namespace halvix
