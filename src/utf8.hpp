// UTF-8 checks for texts that arrive as raw bytes from the system (paths, arguments, environment).
#pragma once

#include <string>
#include <string_view>

namespace halvix::utf8 {

bool is_valid(std::string_view bytes);

// Each maximal ill-formed subsequence becomes one U+FFFD, so the result is always valid UTF-8
// and well-formed input comes back unchanged.
std::string lossy(std::string_view bytes);

} // namespace halvix::utf8
