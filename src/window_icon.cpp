// Paints the icon: a dark record with grooves and a warm label, antialiased at its edges.
#include "window_icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace halvix {

// Derives each pixel's colour and alpha from its distance to the centre, inside the initialiser of
// a function-local static: the painting runs on the first call, and the returned span views that
// same array, which lasts until the program ends.
std::span<const unsigned char> window_icon() {
    static const auto pixels = [] {
        constexpr int n = window_icon_size;
        std::array<unsigned char, n * n * 4> out{};
        const double c = (n - 1) / 2.0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                double r = std::hypot(x - c, y - c);
                // Alpha is full up to radius 61, zero from 62, and falls linearly between: r =
                // 61.25 gives 0.75, stored as 191.
                double coverage = std::clamp(62.0 - r, 0.0, 1.0);
                double shade = 0.12 + 0.05 * (static_cast<int>(r) % 5 == 0);
                double red = shade, green = shade, blue = shade + 0.02;
                if (r < 22) {
                    red = 0.96, green = 0.55, blue = 0.20;
                }
                if (r < 4) {
                    red = green = blue = 0.05;
                }
                unsigned char* p = &out[(y * n + x) * 4];
                p[0] = static_cast<unsigned char>(red * 255);
                p[1] = static_cast<unsigned char>(green * 255);
                p[2] = static_cast<unsigned char>(blue * 255);
                p[3] = static_cast<unsigned char>(coverage * 255);
            }
        }
        return out;
    }();
    return pixels;
}

} // namespace halvix
