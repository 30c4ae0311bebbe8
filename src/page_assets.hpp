// The compiled page's file table, generated at build time into the halvix_page library.
#pragma once

#include <span>

#include "framework/assets.hpp"

namespace halvix {
std::span<const framework::EmbeddedFile> page_files();
}
