// A small HTTP/1.1 server on 127.0.0.1 that keeps its connections open between answers and counts the
// connections it accepted. It serves one file, whole or by ranges, and a redirect to it; it can close each
// connection after a number of answers without saying so, as a server whose idle time ran out does,
// and it can send bytes past an answer of its first connection, as a device that answers more than it
// was asked does: in a second write right after the answer, or some time after it.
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

    // How bytes past an answer go out. A second small write is held back by TCP while the answer is not
    // acknowledged, and a client past its first exchanges delays its acknowledgements: they reach the
    // client only after its next request went out.
    enum class Leftover { in_a_second_write, when_asked };
    // The bytes to send after the answer with this index (from 0) on the first connection; those sent
    // when asked go out once `send_leftover` is called.
    void leave_after_answer(int answer, std::string bytes, Leftover when) {
        leftover_after_ = answer;
        leftover_ = std::move(bytes);
        leftover_when_ = when;
    }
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
            if (first_connection && answered == leftover_after_ && !leftover_.empty())
                write_leftover(socket);
        }
        boost::system::error_code ignored;
        socket.shutdown(boost::asio::socket_base::shutdown_both, ignored);
    }

    void write_leftover(boost::asio::ip::tcp::socket& socket) {
        if (leftover_when_ == Leftover::when_asked) {
            std::unique_lock lock(mutex_);
            // Bounded only so that a test that failed before asking still ends.
            if (!leftover_asked_.wait_for(lock, std::chrono::seconds(10), [this] { return leftover_due_; }))
                return;
        }
        boost::system::error_code error;
        // Bytes sent when asked are to be there before the client's next request: TCP does not hold
        // them back for the answer's acknowledgement.
        if (leftover_when_ == Leftover::when_asked)
            socket.set_option(boost::asio::ip::tcp::no_delay(true), error);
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
    int leftover_after_ = 0;
    std::string leftover_;
    Leftover leftover_when_ = Leftover::when_asked;
    std::atomic<bool> serving_begun_{false};
    std::mutex mutex_;
    std::condition_variable leftover_asked_;
    bool leftover_due_ = false;
    std::atomic<bool> leftover_sent_{false};
    LoopbackServer server_; // last: its connections end before the file they serve
};

} // namespace halvix::testing
