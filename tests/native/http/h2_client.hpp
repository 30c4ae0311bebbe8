// A bare HTTP/2 client for server tests: writes the frames a test asks for, in the order it asks,
// and reads the server's frames one by one with a deadline, so that tests can send what no
// well-behaved client sends (a stream reset right after its request, a window that never opens).
// Header blocks are coded with nghttp2's HPACK coder; the rest is written by hand.
#pragma once

#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

namespace halvix::testing {

struct H2Frame {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint32_t stream = 0;
    std::string payload;
    // A HEADERS frame's fields, decoded, ":status" among them.
    std::map<std::string, std::string> fields;

    // The error code of a RST_STREAM or GOAWAY frame.
    std::uint32_t error_code() const {
        auto at = type == NGHTTP2_GOAWAY ? 4u : 0u;
        std::uint32_t code = 0;
        for (unsigned i = 0; i < 4 && at + i < payload.size(); ++i)
            code = (code << 8) | static_cast<std::uint8_t>(payload[at + i]);
        return code;
    }
};

class H2Connection {
public:
    // Connects, sends the preface and a SETTINGS frame with the given entries, and acknowledges the
    // server's SETTINGS whenever they come.
    explicit H2Connection(std::uint16_t port,
                          const std::vector<std::pair<std::uint16_t, std::uint32_t>>& settings = {})
        : socket_(io_) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        nghttp2_hd_deflate_new(&deflater_, 4096);
        nghttp2_hd_inflate_new(&inflater_);
        std::string payload;
        for (auto [id, value] : settings) {
            payload += bytes_of(id, 2);
            payload += bytes_of(value, 4);
        }
        send_raw(std::string(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN) +
                 frame(NGHTTP2_SETTINGS, 0, 0, payload));
    }
    ~H2Connection() {
        nghttp2_hd_deflate_del(deflater_);
        nghttp2_hd_inflate_del(inflater_);
    }
    H2Connection(const H2Connection&) = delete;
    H2Connection& operator=(const H2Connection&) = delete;

    // A HEADERS frame of a request; `ends` sets END_STREAM (a request without a body).
    void request(std::uint32_t stream, const std::string& method, const std::string& path, bool ends = true,
                 const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        send_raw(frame(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS | (ends ? NGHTTP2_FLAG_END_STREAM : 0),
                       stream, header_block(method, path, extra)));
    }

    // The header block split over a HEADERS frame and `continuations` CONTINUATION frames.
    void request_in_pieces(std::uint32_t stream, const std::string& path, int continuations) {
        auto block = header_block("GET", path, {});
        auto piece = block.size() / static_cast<std::size_t>(continuations + 1) + 1;
        std::string bytes;
        for (int i = 0; i <= continuations; ++i) {
            auto part = block.substr(std::min(block.size(), i * piece), piece);
            if (i == 0)
                bytes += frame(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_STREAM, stream, part);
            else
                bytes += frame(NGHTTP2_CONTINUATION, i == continuations ? NGHTTP2_FLAG_END_HEADERS : 0,
                               stream, part);
        }
        send_raw(bytes);
    }

    void data(std::uint32_t stream, const std::string& bytes, bool ends) {
        send_raw(frame(NGHTTP2_DATA, ends ? NGHTTP2_FLAG_END_STREAM : 0, stream, bytes));
    }
    void reset(std::uint32_t stream, std::uint32_t code = NGHTTP2_CANCEL) {
        send_raw(frame(NGHTTP2_RST_STREAM, 0, stream, bytes_of(code, 4)));
    }
    void window_update(std::uint32_t stream, std::uint32_t increment) {
        send_raw(frame(NGHTTP2_WINDOW_UPDATE, 0, stream, bytes_of(increment, 4)));
    }
    // A PING: its acknowledgement tells that the server has read every frame sent before it.
    void ping() { send_raw(frame(NGHTTP2_PING, 0, 0, std::string(8, '\0'))); }

    // The server's next frame (its SETTINGS acknowledged on the way), or nothing once the
    // connection has ended or the deadline has passed.
    std::optional<H2Frame> next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (received_.size() >= 9) {
                auto length = (std::size_t(std::uint8_t(received_[0])) << 16) |
                              (std::size_t(std::uint8_t(received_[1])) << 8) | std::uint8_t(received_[2]);
                if (received_.size() >= 9 + length) {
                    H2Frame got;
                    got.type = std::uint8_t(received_[3]);
                    got.flags = std::uint8_t(received_[4]);
                    for (int i = 5; i < 9; ++i)
                        got.stream = (got.stream << 8) | std::uint8_t(received_[i]);
                    got.stream &= 0x7fffffff;
                    got.payload = received_.substr(9, length);
                    received_.erase(0, 9 + length);
                    if (got.type == NGHTTP2_SETTINGS && !(got.flags & NGHTTP2_FLAG_ACK))
                        send_quietly(frame(NGHTTP2_SETTINGS, NGHTTP2_FLAG_ACK, 0, ""));
                    // Every block is decoded, in order: the coder's table depends on all of them.
                    if (got.type == NGHTTP2_HEADERS)
                        got.fields = decode(got.payload);
                    return got;
                }
            }
            if (!read_some(deadline))
                return std::nullopt;
        }
    }

    // Reads frames until one of the given type on the stream (0: any stream), or nothing.
    std::optional<H2Frame> next_of(std::uint8_t type, std::uint32_t stream = 0,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (auto got = next(std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now()))) {
            if (got->type == type && (stream == 0 || got->stream == stream))
                return got;
        }
        return std::nullopt;
    }

    // Frames asked for between the two go out in one write, so that the server reads them all
    // before it can answer any.
    void cork() { corked_ = true; }
    void uncork() {
        corked_ = false;
        send_raw(std::exchange(pending_, {}));
    }

    // Whether the server has closed the connection (seen by a read).
    bool closed() const { return closed_; }

    // False once the server has closed the connection.
    bool send_quietly(const std::string& bytes) {
        return ::send(socket_.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    static std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                             const std::string& payload) {
        return bytes_of(static_cast<std::uint32_t>(payload.size()), 3) + char(type) + char(flags) +
               bytes_of(stream, 4) + payload;
    }

private:
    // The fields of a header block that the server sent in one frame (it has no need for more).
    std::map<std::string, std::string> decode(const std::string& block) {
        std::map<std::string, std::string> fields;
        auto* in = reinterpret_cast<const std::uint8_t*>(block.data());
        auto left = block.size();
        while (true) {
            nghttp2_nv field;
            int flags = 0;
            auto used = nghttp2_hd_inflate_hd2(inflater_, &field, &flags, in, left, 1);
            if (used < 0)
                break;
            in += used;
            left -= static_cast<std::size_t>(used);
            if (flags & NGHTTP2_HD_INFLATE_EMIT)
                fields.emplace(std::string(reinterpret_cast<const char*>(field.name), field.namelen),
                               std::string(reinterpret_cast<const char*>(field.value), field.valuelen));
            if (flags & NGHTTP2_HD_INFLATE_FINAL) {
                nghttp2_hd_inflate_end_headers(inflater_);
                break;
            }
            if (used == 0 && left == 0)
                break;
        }
        return fields;
    }

    static std::string bytes_of(std::uint32_t value, int count) {
        std::string bytes;
        for (int i = count - 1; i >= 0; --i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    }

    std::string header_block(const std::string& method, const std::string& path,
                             const std::vector<std::pair<std::string, std::string>>& extra) {
        std::vector<std::pair<std::string, std::string>> fields{
            {":method", method}, {":scheme", "http"}, {":authority", "127.0.0.1"}, {":path", path}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        std::vector<nghttp2_nv> nva;
        for (auto& [name, value] : fields)
            nva.push_back({reinterpret_cast<std::uint8_t*>(name.data()),
                           reinterpret_cast<std::uint8_t*>(value.data()), name.size(), value.size(),
                           NGHTTP2_NV_FLAG_NONE});
        std::string block(nghttp2_hd_deflate_bound(deflater_, nva.data(), nva.size()), '\0');
        auto size = nghttp2_hd_deflate_hd(deflater_, reinterpret_cast<std::uint8_t*>(block.data()),
                                          block.size(), nva.data(), nva.size());
        block.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
        return block;
    }

    // A write that the server's close cuts short shows as the connection's end when read.
    void send_raw(const std::string& bytes) {
        if (corked_) {
            pending_ += bytes;
            return;
        }
        boost::system::error_code ignored;
        boost::asio::write(socket_, boost::asio::buffer(bytes), ignored);
    }

    bool read_some(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{socket_.native_handle(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[65536];
        auto count = ::recv(socket_.native_handle(), buffer, sizeof buffer, 0);
        if (count <= 0) {
            closed_ = true;
            return false;
        }
        received_.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    nghttp2_hd_deflater* deflater_ = nullptr;
    nghttp2_hd_inflater* inflater_ = nullptr;
    std::string received_;
    bool closed_ = false;
    bool corked_ = false;
    std::string pending_;
};

} // namespace halvix::testing
