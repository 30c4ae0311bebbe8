// UTF-8 validation and lossy decoding by the well-formed byte ranges of the Unicode standard.
#include "utf8.hpp"

namespace halvix::utf8 {

namespace {

struct Sequence {
    std::size_t length; // bytes covered: the whole sequence, or its maximal ill-formed prefix
    bool valid;
};

Sequence next_sequence(std::string_view bytes) {
    auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return {1, true};
    std::size_t continuations = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead == 0xE0) {
        continuations = 2;
        low = 0xA0; // no overlong forms
    } else if (lead == 0xED) {
        continuations = 2;
        high = 0x9F; // no surrogates
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        continuations = 2;
    } else if (lead == 0xF0) {
        continuations = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuations = 3;
    } else if (lead == 0xF4) {
        continuations = 3;
        high = 0x8F; // nothing above U+10FFFF
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i <= continuations; ++i) {
        if (i >= bytes.size())
            return {i, false};
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < low || byte > high)
            return {i, false};
        low = 0x80;
        high = 0xBF;
    }
    return {continuations + 1, true};
}

} // namespace

bool is_valid(std::string_view bytes) {
    while (!bytes.empty()) {
        auto sequence = next_sequence(bytes);
        if (!sequence.valid)
            return false;
        bytes.remove_prefix(sequence.length);
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        auto sequence = next_sequence(bytes);
        if (sequence.valid)
            out.append(bytes.substr(0, sequence.length));
        else
            out.append("\xEF\xBF\xBD");
        bytes.remove_prefix(sequence.length);
    }
    return out;
}

} // namespace halvix::utf8
