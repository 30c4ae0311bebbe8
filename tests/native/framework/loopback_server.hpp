// Connections accepted on 127.0.0.1, each served on a thread of its own, for client tests: dropping the
// server shuts down every connection still open and waits for their threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

namespace halvix::testing {

class LoopbackServer {
public:
    using Serve = std::function<void(boost::asio::ip::tcp::socket&)>;

    explicit LoopbackServer(Serve serve)
        : serve_(std::move(serve)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~LoopbackServer() {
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

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    int accepted() const { return accepted_; }
    // Connections whose serving has ended: for a server that serves until its client closes, those
    // the client closed.
    int ended() const { return ended_; }

private:
    void accept_loop() {
        while (!stopping_) {
            auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
            boost::system::error_code error;
            acceptor_.accept(*socket, error);
            if (error || stopping_)
                return;
            ++accepted_;
            std::lock_guard lock(mutex_);
            open_.push_back(socket);
            connections_.emplace_back([this, socket] {
                serve_(*socket);
                ++ended_;
            });
        }
    }

    Serve serve_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> ended_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> open_;
    std::vector<std::thread> connections_;
};

} // namespace halvix::testing
