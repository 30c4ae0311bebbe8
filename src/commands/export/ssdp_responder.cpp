// The socket is shared between the receive handlers on the runtime's workers and abort() on a
// command's thread; one mutex keeps their calls on it apart.
#include "commands/export/ssdp_responder.hpp"

#include <array>
#include <iostream>
#include <mutex>

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include "utf8.hpp"

namespace halvix::commands::export_server {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

constexpr std::uint16_t ssdp_port = 1900;
const auto ssdp_group = asio::ip::make_address_v4("239.255.255.250");

// SO_REUSEPORT, which Asio has no option type for: another SSDP program, or the responder of the
// next start, may hold the port at the same time.
using reuse_port = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

} // namespace

struct ResponderTask::Shared : std::enable_shared_from_this<ResponderTask::Shared> {
    Shared(asio::io_context& io, ResponderInputs inputs) : socket(io), inputs(std::move(inputs)) {}

    std::mutex mutex;
    udp::socket socket;
    bool closed = false;
    const ResponderInputs inputs;
    std::array<char, 2048> buffer{};
    udp::endpoint sender;

    // Called with the mutex held.
    void receive_next() {
        socket.async_receive_from(
            asio::buffer(buffer), sender,
            [self = shared_from_this()](const boost::system::error_code& error, std::size_t length) {
                self->on_datagram(error, length);
            });
    }

    void on_datagram(const boost::system::error_code& error, std::size_t length) {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        if (error) {
            std::cerr << ("MSearch: recv error: " + error.message() + "\n") << std::flush;
        } else if (is_export_search(std::string_view(buffer.data(), length))) {
            // The socket is non-blocking: an answer that does not fit the send buffer is dropped
            // rather than holding up the searches behind it.
            boost::system::error_code ignored;
            socket.send_to(asio::buffer(search_answer(inputs)), sender, 0, ignored);
        }
        receive_next();
    }

    bool set_up() {
        boost::system::error_code error;
        socket.open(udp::v4(), error);
        if (error) {
            std::cerr << ("MSearch: socket failed: " + error.message() + "\n") << std::flush;
            return false;
        }
        boost::system::error_code ignored;
        socket.set_option(udp::socket::reuse_address(true), ignored);
        socket.set_option(reuse_port(true), ignored);
        socket.bind(udp::endpoint(asio::ip::address_v4::any(), ssdp_port), error);
        if (error) {
            std::cerr << ("MSearch: bind failed: " + error.message() + "\n") << std::flush;
            socket.close(ignored);
            return false;
        }
        // Phones search by multicast: without the group on the LAN interface their searches
        // never reach this socket.
        join_group();
        socket.non_blocking(true, ignored);
        std::cout << ("MSearch: listening on 0.0.0.0:1900 (code=" + inputs.code + ")\n") << std::flush;
        return true;
    }

    void join_group() {
        boost::system::error_code error;
        auto interface = asio::ip::make_address_v4(inputs.ip, error);
        if (!error)
            socket.set_option(asio::ip::multicast::join_group(ssdp_group, interface), error);
        if (error)
            std::cerr << ("MSearch: join of the SSDP group failed: " + error.message() + "\n") << std::flush;
    }
};

bool is_export_search(std::string_view datagram) {
    if (!datagram.starts_with("M-SEARCH") || !utf8::is_valid(datagram))
        return false;
    return datagram.find(export_service_type) != std::string_view::npos ||
           datagram.find("ssdp:all") != std::string_view::npos;
}

std::string search_answer(const ResponderInputs& inputs) {
    const std::string service(export_service_type);
    return "HTTP/1.1 200 OK\r\n"
           "CACHE-CONTROL: max-age=60\r\n"
           "LOCATION: http://" +
           inputs.ip + ":" + std::to_string(inputs.port) +
           "/download/db\r\n"
           "ST: " +
           service +
           "\r\n"
           "USN: uuid:" +
           inputs.uuid + "::" + service +
           "\r\n"
           "X-HALVIX-CODE: " +
           inputs.code +
           "\r\n"
           "EXT:\r\n"
           "\r\n";
}

std::shared_ptr<ResponderTask> ResponderTask::spawn(asio::io_context& io, ResponderInputs inputs) {
    auto shared = std::make_shared<Shared>(io, std::move(inputs));
    std::lock_guard lock(shared->mutex);
    if (shared->set_up())
        shared->receive_next();
    else
        shared->closed = true;
    return std::shared_ptr<ResponderTask>(new ResponderTask(shared));
}

ResponderTask::~ResponderTask() = default;

void ResponderTask::abort() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    boost::system::error_code ignored;
    shared_->socket.close(ignored);
}

} // namespace halvix::commands::export_server
