// A small HTTP/1.1 server on 127.0.0.1 that keeps its connections open between answers and counts the
// connections it accepted. It serves one file, whole or by ranges, and a redirect to it; it can close each
// connection after a number of answers without saying so, as a server whose idle time ran out does,
// and it can send bytes past the first answer of its first connection, some time after it, as a
// device that answers more than it was asked does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <boost/asio.hpp>

#include "loopback_server.hpp"

namespace halvix::testing {

class KeepAliveHttp {
public:
    static constexpr const char* file_path = "/file";
    static constexpr const char* redirect_path = "/moved";

    explicit KeepAliveHttp(std::string file, std::optional<int> answers_per_connection = std::nullopt)
        : file_(std::move(file)), answers_per_connection_(answers_per_connection),
          server_([this](boost::asio::ip::tcp::socket& socket) { serve(socket); }) {}

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }
    int accepted() const { return server_.accepted(); }
    int ended() const { return server_.ended(); }

    // The bytes to send after the first answer, once `send_leftover` is called.
    void leave_after_first_answer(std::string bytes) { leftover_ = std::move(bytes); }
    void send_leftover() {
        std::lock_guard lock(mutex_);
        leftover_due_ = true;
        leftover_asked_.notify_all();
    }
    bool leftover_sent() const { return leftover_sent_; }

private:
    void serve(boost::asio::ip::tcp::socket& socket) {
        bool first_connection = !serving_begun_.exchange(true);
        boost::asio::streambuf buffer;
        for (int answered = 0; !answers_per_connection_ || answered < *answers_per_connection_; ++answered) {
            boost::system::error_code error;
            auto size = boost::asio::read_until(socket, buffer, "\r\n\r\n", error);
            if (error)
                return;
            std::string head(boost::asio::buffers_begin(buffer.data()),
                             boost::asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(size));
            buffer.consume(size);
            boost::asio::write(socket, boost::asio::buffer(answer(head)), error);
            if (error)
                return;
            if (first_connection && answered == 0 && !leftover_.empty())
                write_leftover(socket);
        }
        boost::system::error_code ignored;
        socket.shutdown(boost::asio::socket_base::shutdown_both, ignored);
    }

    void write_leftover(boost::asio::ip::tcp::socket& socket) {
        {
            std::unique_lock lock(mutex_);
            // Bounded only so that a test that failed before asking still ends.
            if (!leftover_asked_.wait_for(lock, std::chrono::seconds(10), [this] { return leftover_due_; }))
                return;
        }
        boost::system::error_code error;
        boost::asio::write(socket, boost::asio::buffer(leftover_), error);
        leftover_sent_ = !error;
    }

    // Requests carry no body here.
    std::string answer(const std::string& head) const {
        std::istringstream lines(head);
        std::string method, path, line;
        lines >> method >> path;
        std::optional<std::pair<std::size_t, std::size_t>> range;
        while (std::getline(lines, line)) {
            std::size_t first = 0, last = 0;
            if (std::sscanf(line.c_str(), "Range: bytes=%zu-%zu", &first, &last) == 2 && first <= last &&
                last < file_.size())
                range = {first, last};
        }
        if (path == redirect_path)
            return "HTTP/1.1 302 Found\r\nLocation: " + std::string(file_path) +
                   "\r\nContent-Length: 0\r\n\r\n";
        if (path != file_path)
            return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        std::string body = range ? file_.substr(range->first, range->second - range->first + 1) : file_;
        std::string status = range ? "206 Partial Content" : "200 OK";
        std::string out =
            "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        if (range)
            out += "Content-Range: bytes " + std::to_string(range->first) + "-" +
                   std::to_string(range->second) + "/" + std::to_string(file_.size()) + "\r\n";
        return out + "\r\n" + (method == "HEAD" ? "" : body);
    }

    std::string file_;
    std::optional<int> answers_per_connection_;
    std::string leftover_;
    std::atomic<bool> serving_begun_{false};
    std::mutex mutex_;
    std::condition_variable leftover_asked_;
    bool leftover_due_ = false;
    std::atomic<bool> leftover_sent_{false};
    LoopbackServer server_; // last: its connections end before the file they serve
};

} // namespace halvix::testing
