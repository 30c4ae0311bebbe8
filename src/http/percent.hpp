// Percent-decoding of URL path pieces.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace halvix::http {

// Every %XX escape becomes its byte; a "%" not followed by two hex digits is refused. "+" stays
// a plus sign (paths are not form data). The result is raw bytes; checking them is the caller's.
std::expected<std::string, std::string> percent_decode(std::string_view text);

// The same decoding for a path that is looked up rather than refused: a malformed escape becomes
// U+FFFD, like a lossy UTF-8 decoding of the result.
std::string percent_decode_lossy(std::string_view text);

} // namespace halvix::http
