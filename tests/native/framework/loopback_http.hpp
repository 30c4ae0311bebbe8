// A small HTTP/1.1 server on 127.0.0.1 for client tests: one thread per connection, routes by
// path, and a route that accepts and never answers.
#pragma once

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio.hpp>

#include "loopback_server.hpp"

namespace halvix::testing {

class LoopbackHttp {
public:
    struct Request {
        std::string method, path, body;
        // A header sent twice keeps its last value, since serve assigns by name.
        std::map<std::string, std::string> headers; // names lower-cased
    };
    // Writes the whole answer on the socket (status line, headers, body), or nothing at all.
    using Route = std::function<void(const Request&, boost::asio::ip::tcp::socket&)>;

    // The server's thread starts inside this constructor and may call serve at once, so routes_
    // has to be filled before server_ is built.
    explicit LoopbackHttp(std::map<std::string, Route> routes)
        : routes_(std::move(routes)),
          server_([this](boost::asio::ip::tcp::socket& socket) { serve(socket); }) {}

    std::string url(const std::string& path) const {
        // The system picks the port when the server binds, so ask the running server for URLs
        // rather than writing a port down. The path needs its leading slash.
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }

    static void answer(boost::asio::ip::tcp::socket& socket, int status, const std::string& body,
                       const std::vector<std::string>& headers = {}) {
        std::string head = "HTTP/1.1 " + std::to_string(status) + (status < 300 ? " OK" : " Moved") + "\r\n";
        for (const auto& h : headers)
            head += h + "\r\n";
        // LoopbackServer keeps the socket in its list after serving ends, so the client learns
        // where the body stops from this length, not from the connection closing.
        head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        // A client may hang up before the answer is out. The throwing overloads would let that
        // escape the connection's thread and end the whole test process.
        boost::system::error_code ignored;
        boost::asio::write(socket, boost::asio::buffer(head), ignored);
        boost::asio::write(socket, boost::asio::buffer(body), ignored);
    }

private:
    void serve(boost::asio::ip::tcp::socket& socket) {
        boost::asio::streambuf buffer;
        boost::system::error_code error;
        // This can read past the blank line, so the buffer may already hold some or all of the
        // body.
        boost::asio::read_until(socket, buffer, "\r\n\r\n", error);
        if (error)
            return;
        std::string data(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_end(buffer.data()));
        auto end = data.find("\r\n\r\n");
        Request request;
        std::istringstream head(data.substr(0, end));
        std::string line;
        std::getline(head, line);
        // The target is kept as sent, query included, and is looked up whole: a request for
        // "/a?x=1" needs a route of exactly that name.
        std::istringstream(line) >> request.method >> request.path;
        while (std::getline(head, line)) {
            auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // Lines are split at the newline alone, so each still ends in a carriage return,
            // except the last, whose line end was cut off with the blank line.
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
            request.headers[name] = value;
        }
        request.body = data.substr(end + 4);
        if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
            std::size_t want = std::stoul(length->second);
            if (request.body.size() < want) {
                // Only what is still missing is read: with 10 bytes declared and 4 already
                // buffered, it waits for 6. Asking for more would block on a client that is
                // waiting for its answer.
                std::string rest(want - request.body.size(), '\0');
                boost::asio::read(socket, boost::asio::buffer(rest), error);
                request.body += rest;
            }
        }
        auto route = routes_.find(request.path);
        if (route == routes_.end())
            return answer(socket, 404, "no route");
        route->second(request, socket);
    }

    // Connection threads read this map at the same time without a lock, which holds only while
    // nothing changes it after construction.
    std::map<std::string, Route> routes_;
    LoopbackServer server_; // last: its connections end before the routes they use
};

} // namespace halvix::testing
