// Percent-decoding of URL path pieces.
#include "http/percent.hpp"

namespace halvix::http {

namespace {

// Returns 0 to 15, or -1 for a character that is no hex digit, so callers test the sign first; 'f'
// gives 'f' - 'a' + 10 = 15.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class Malformed { refuse, replace };

// On refusal, the error is the byte offset of the malformed escape.
std::expected<std::string, std::size_t> decode(std::string_view text, Malformed malformed) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A position past the end counts as a non-digit, so "%4" at the end of the text is
        // malformed and nothing is read out of range.
        int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            // Decoded bytes are not scanned again: "%2541" gives "%41", not "A".
            i += 2;
        } else if (malformed == Malformed::refuse) {
            return std::unexpected(i);
        } else {
            // Only the '%' is replaced; what follows is read as usual, so "%zz" becomes U+FFFD and
            // then "zz".
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

} // namespace

std::expected<std::string, std::string> percent_decode(std::string_view text) {
    auto decoded = decode(text, Malformed::refuse);
    if (!decoded)
        return std::unexpected("malformed percent escape at byte " + std::to_string(decoded.error()));
    return *decoded;
}

std::string percent_decode_lossy(std::string_view text) {
    return *decode(text, Malformed::replace);
}

} // namespace halvix::http
