// The default window icon: 128 x 128 RGBA pixels, painted once from a few shapes.
#pragma once

#include <span>

namespace halvix {

inline constexpr int window_icon_size = 128;
std::span<const unsigned char> window_icon();

} // namespace halvix
