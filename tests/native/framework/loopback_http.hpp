// A small HTTP/1.1 server on 127.0.0.1 for client tests: one thread per connection, routes by
// path, and a route that accepts and never answers.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

namespace halvix::testing {

class LoopbackHttp {
public:
    struct Request {
        std::string method, path, body;
        std::map<std::string, std::string> headers; // names lower-cased
    };
    // Writes the whole answer on the socket (status line, headers, body), or nothing at all.
    using Route = std::function<void(const Request&, boost::asio::ip::tcp::socket&)>;

    explicit LoopbackHttp(std::map<std::string, Route> routes)
        : routes_(std::move(routes)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~LoopbackHttp() {
        stopping_ = true;
        boost::system::error_code ignored;
        { // a blocked accept only returns for a connection
            boost::asio::ip::tcp::socket wake(io_);
            wake.connect(acceptor_.local_endpoint(), ignored);
        }
        thread_.join();
        acceptor_.close(ignored);
        {
            std::lock_guard lock(mutex_);
            for (auto& socket : open_)
                socket->shutdown(boost::asio::socket_base::shutdown_both, ignored);
        }
        for (auto& t : connections_)
            t.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }

    static void answer(boost::asio::ip::tcp::socket& socket, int status, const std::string& body,
                       const std::vector<std::string>& headers = {}) {
        std::string head = "HTTP/1.1 " + std::to_string(status) + (status < 300 ? " OK" : " Moved") + "\r\n";
        for (const auto& h : headers)
            head += h + "\r\n";
        head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        boost::system::error_code ignored;
        boost::asio::write(socket, boost::asio::buffer(head), ignored);
        boost::asio::write(socket, boost::asio::buffer(body), ignored);
    }

private:
    void accept_loop() {
        while (!stopping_) {
            auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
            boost::system::error_code error;
            acceptor_.accept(*socket, error);
            if (error || stopping_)
                return;
            std::lock_guard lock(mutex_);
            open_.push_back(socket);
            connections_.emplace_back([this, socket] { serve(*socket); });
        }
    }

    void serve(boost::asio::ip::tcp::socket& socket) {
        boost::asio::streambuf buffer;
        boost::system::error_code error;
        boost::asio::read_until(socket, buffer, "\r\n\r\n", error);
        if (error)
            return;
        std::string data(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_end(buffer.data()));
        auto end = data.find("\r\n\r\n");
        Request request;
        std::istringstream head(data.substr(0, end));
        std::string line;
        std::getline(head, line);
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
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
            request.headers[name] = value;
        }
        request.body = data.substr(end + 4);
        if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
            std::size_t want = std::stoul(length->second);
            if (request.body.size() < want) {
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

    std::map<std::string, Route> routes_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> open_;
    std::vector<std::thread> connections_;
};

} // namespace halvix::testing
