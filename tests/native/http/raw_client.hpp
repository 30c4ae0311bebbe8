// A bare HTTP client for server tests: writes the request bytes as given and reads the answer
// until the server closes the connection, so tests see exactly what went over the wire.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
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
    answer.status = std::stoi(raw.substr(raw.find(' ') + 1, 3)); // after "HTTP/1.1 " or "HTTP/2 "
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

// One connection that a test drives step by step: sends when told and reads with a deadline, so
// that a server which keeps the connection open shows as a time-out rather than a hung test.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port, const std::string& host = "127.0.0.1") : socket_(io_) {
        socket_.connect({boost::asio::ip::make_address(host), port});
    }

    void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
    // For a client that keeps sending after the server may have closed: false once the server's
    // close has reached the client.
    bool send_quietly(const std::string& bytes) {
        return ::send(socket_.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0;
    }

    // Ends what the client sends, as a client that closes does; the answer may still come in.
    void close_sending() { ::shutdown(socket_.native_handle(), SHUT_WR); }

    struct End {
        bool ends_cleanly = false; // the server closed the connection
        bool timed_out = false;    // it was still open at the deadline
    };

    // Reads until the server closes the connection, an error, or the deadline.
    End read_to_end(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        End end;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto step = read_some(deadline);
            if (step == 0) {
                end.ends_cleanly = true;
                return end;
            }
            if (step == -2) {
                end.timed_out = true;
                return end;
            }
            if (step < 0)
                return end;
        }
    }

    // Reads until the received bytes hold the text; false at the deadline or the connection's end.
    bool read_until(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (received_.find(text) == std::string::npos)
            if (read_some(deadline) <= 0)
                return false;
        return true;
    }

    const std::string& received() const { return received_; }

private:
    // The count read, 0 at the server's close, -1 on an error, -2 at the deadline.
    long read_some(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return -2;
        pollfd entry{socket_.native_handle(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) == 0)
            return -2;
        char buffer[65536];
        auto count = ::recv(socket_.native_handle(), buffer, sizeof buffer, 0);
        if (count > 0)
            received_.append(buffer, static_cast<std::size_t>(count));
        return count < 0 ? -1 : count;
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::string received_;
};

// One request with "Connection: close" and the given extra header lines.
inline RawAnswer request(std::uint16_t port, const std::string& method, const std::string& target,
                         const std::string& extra = "", const std::string& host = "127.0.0.1") {
    return parse_answer(exchange_raw(port,
                                     method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
                                         "Connection: close\r\n\r\n",
                                     host));
}

} // namespace halvix::testing
