// What the app and its SMB helpers say to each other over the socket pair made when a helper
// starts: one request, then its answer, in turn. Every message is its length (4 bytes, little
// endian) and then its body. A request body is its operation and that operation's fields; an
// answer body is "ok" and the operation's results, or "failed", the SMB client's display text of
// the failure and whether the connection to the server itself is gone. A read's bytes come before
// its answer, in parts as the server sends them, so that a slow server's read shows its progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvix::smb_protocol {

enum class Op : std::uint8_t {
    connect = 1, // host, share, username, password, port (0: the client's default): nothing
    list,        // relative path: count, then each entry's name and whether it is a directory
    open,        // relative path: handle, size, kind
    read,        // handle, offset, size: the bytes in parts, then nothing
    close,       // handle: nothing
    disconnect,  // nothing: nothing, once the client's connections are let go: a connect starts anew
};

enum class Outcome : std::uint8_t { ok = 0, failed = 1, part = 2 };

// How a failure left the connection to the server: whole, reset (the server went away or
// restarted) or timed out (it stopped answering).
enum class Loss : std::uint8_t { none = 0, reset = 1, timed_out = 2 };

enum class Kind : std::uint8_t { file = 0, directory = 1 };

// The descriptors a helper starts with besides its standard input and output: the socket to the
// app, and the app's standard error. Its own standard error is a pipe to the app until the helper
// runs: what lands there tells why a helper ended before it ran (the system loader's complaint
// about a library it could not load). The helper then takes the app's standard error as its own.
inline constexpr int app_socket = 3;
inline constexpr int app_stderr = 4;

// Bounds what either side takes as one message: the largest read with room to spare.
inline constexpr std::uint32_t largest_message = 64u << 20;
inline constexpr std::size_t length_size = 4;

// A server that sends nothing for this long has stopped answering: the helper's SMB client waits
// this long for each answer of its server, and the app as long for each byte of its helper's.
inline constexpr std::chrono::milliseconds silence_time{10'000};

// Builds one message; its length goes in front when it is taken.
class Writer {
public:
    Writer() : bytes_(length_size, '\0') {}
    Writer& u8(std::uint8_t value);
    Writer& u16(std::uint16_t value);
    Writer& u32(std::uint32_t value);
    Writer& u64(std::uint64_t value);
    Writer& text(std::string_view value);
    Writer& op(Op value) { return u8(static_cast<std::uint8_t>(value)); }
    // The whole message, length first.
    std::string take();

private:
    std::string bytes_;
};

// Reads the fields of one message body in order. A read past the end gives zeros and empty texts,
// and so does every later one; the body was then shorter than its fields.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string text();
    // The bytes not yet read.
    std::size_t left() const { return whole_ ? body_.size() - at_ : 0; }
    // Every field was there, and nothing follows them.
    bool complete() const { return whole_ && at_ == body_.size(); }

private:
    std::optional<std::span<const std::uint8_t>> take(std::size_t count);
    std::span<const std::uint8_t> body_;
    std::size_t at_ = 0;
    bool whole_ = true;
};

// The body length that a message's first four bytes give.
std::uint32_t body_length(std::span<const std::uint8_t, length_size> head);

} // namespace halvix::smb_protocol
