// The SMB helpers' messages, byte by byte.
#include "commands/smb/helper_protocol.hpp"

namespace halvix::smb_protocol {

namespace {

// Shifts the value instead of copying its memory, so the low byte goes first on any host: a u16 of
// 0x0102 becomes 02 01.
template <class T> void append(std::string& bytes, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Checks no length itself: the span must hold at least sizeof(T) bytes, as the callers' spans do.
template <class T> T little_endian(std::span<const std::uint8_t> bytes) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(bytes[i]) << (8 * i);
    return value;
}

} // namespace

Writer& Writer::u8(std::uint8_t value) {
    append(bytes_, value);
    return *this;
}
Writer& Writer::u16(std::uint16_t value) {
    append(bytes_, value);
    return *this;
}
Writer& Writer::u32(std::uint32_t value) {
    append(bytes_, value);
    return *this;
}
Writer& Writer::u64(std::uint64_t value) {
    append(bytes_, value);
    return *this;
}
Writer& Writer::text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_ += value;
    return *this;
}

std::string Writer::take() {
    // The placeholder that the constructor put in front is not counted: a lone operation byte
    // makes five bytes with length 1.
    auto length = static_cast<std::uint32_t>(bytes_.size() - length_size);
    for (std::size_t i = 0; i < length_size; ++i)
        bytes_[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    // The buffer leaves with its placeholder, so a writer builds one message only.
    return std::move(bytes_);
}

std::optional<std::span<const std::uint8_t>> Reader::take(std::size_t count) {
    // at_ never passes the body's size, so the subtraction cannot wrap. One failure is final:
    // after a u32 with three bytes left, even a u8 fails.
    if (!whole_ || body_.size() - at_ < count) {
        whole_ = false;
        return std::nullopt;
    }
    auto taken = body_.subspan(at_, count);
    at_ += count;
    return taken;
}

std::uint8_t Reader::u8() {
    auto bytes = take(1);
    // A zero may also be a real value; complete() tells them apart.
    return bytes ? (*bytes)[0] : 0;
}
std::uint16_t Reader::u16() {
    auto bytes = take(2);
    return bytes ? little_endian<std::uint16_t>(*bytes) : 0;
}
std::uint32_t Reader::u32() {
    auto bytes = take(4);
    return bytes ? little_endian<std::uint32_t>(*bytes) : 0;
}
std::uint64_t Reader::u64() {
    auto bytes = take(8);
    return bytes ? little_endian<std::uint64_t>(*bytes) : 0;
}
std::string Reader::text() {
    auto length = u32();
    // The claimed length is checked against the body before any text is allocated.
    auto bytes = take(length);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : std::string();
}

std::uint32_t body_length(std::span<const std::uint8_t, length_size> head) {
    return little_endian<std::uint32_t>(head);
}

} // namespace halvix::smb_protocol
