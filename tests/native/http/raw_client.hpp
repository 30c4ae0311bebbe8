// A bare HTTP client for server tests: writes the request bytes as given and reads the answer
// until the server closes the connection, so tests see exactly what went over the wire.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <map>
#include <string>

#include <boost/asio.hpp>

namespace halvix::testing {

struct RawAnswer {
    int status = 0;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;                           // everything after the header block
    std::string raw;
};

inline RawAnswer parse_answer(std::string raw) {
    RawAnswer answer;
    answer.raw = raw;
    auto end = raw.find("\r\n\r\n");
    if (raw.size() < 12 || end == std::string::npos)
        return answer;
    answer.status = std::stoi(raw.substr(9, 3));
    std::size_t line = raw.find("\r\n") + 2;
    while (line < end) {
        auto next = raw.find("\r\n", line);
        auto colon = raw.find(':', line);
        std::string name = raw.substr(line, colon - line);
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto value = raw.substr(colon + 1, next - colon - 1);
        answer.headers[name] = value.substr(value.find_first_not_of(' '));
        line = next + 2;
    }
    answer.body = raw.substr(end + 4);
    return answer;
}

// Sends the bytes and reads until the server closes (at most a few seconds).
inline std::string exchange_raw(std::uint16_t port, const std::string& bytes,
                                const std::string& host = "127.0.0.1") {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address(host), port});
    timeval timeout{5, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    boost::asio::write(socket, boost::asio::buffer(bytes));
    std::string raw;
    char buffer[65536];
    boost::system::error_code error;
    while (true) {
        auto n = socket.read_some(boost::asio::buffer(buffer), error);
        if (error)
            break;
        raw.append(buffer, n);
    }
    return raw;
}

// One request with "Connection: close" and the given extra header lines.
inline RawAnswer request(std::uint16_t port, const std::string& method, const std::string& target,
                         const std::string& extra = "", const std::string& host = "127.0.0.1") {
    return parse_answer(exchange_raw(port,
                                     method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
                                         "Connection: close\r\n\r\n",
                                     host));
}

} // namespace halvix::testing
