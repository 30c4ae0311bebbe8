// The LAN of the export tests, inside the test's own network namespace: the desktop on d0
// (192.168.77.2, the default route) and a phone on p0 (192.168.77.3), the two ends of one veth
// pair; and a phone-side UDP socket that speaks SSDP.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

namespace halvix::testing {

inline const std::string desktop_ip = "192.168.77.2";
inline const std::string phone_ip = "192.168.77.3";

// Both ends live in one namespace, so each must take packets whose source is a local address.
inline const std::string lan_setup =
    "set -e\n"
    "ip link set lo up\n"
    "ip link add d0 type veth peer name p0\n"
    "ip addr add 192.168.77.2/24 dev d0\n"
    "ip addr add 192.168.77.3/24 dev p0\n"
    "ip link set d0 up\n"
    "ip link set p0 up\n"
    "ip route add default via 192.168.77.1 dev d0\n"
    "for c in all d0 p0; do\n"
    "  sysctl -qw net.ipv4.conf.$c.accept_local=1 net.ipv4.conf.$c.rp_filter=0\n"
    "done\n";

inline const boost::asio::ip::udp::endpoint ssdp_group{boost::asio::ip::make_address_v4("239.255.255.250"),
                                                       1900};

class UdpPeer {
public:
    using udp = boost::asio::ip::udp;

    // Bound to `ip` and `port`; multicast leaves through the link of `link_ip` (by default `ip`), as it
    // would from a phone.
    explicit UdpPeer(const std::string& ip, std::uint16_t port = 0, std::string link_ip = "") : socket_(io_) {
        if (link_ip.empty())
            link_ip = ip;
        socket_.open(udp::v4());
        socket_.bind(udp::endpoint(boost::asio::ip::make_address_v4(ip), port));
        socket_.set_option(
            boost::asio::ip::multicast::outbound_interface(boost::asio::ip::make_address_v4(link_ip)));
        int big = 8 << 20;
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    }

    void join_ssdp_group(const std::string& link_ip) {
        socket_.set_option(boost::asio::ip::multicast::join_group(ssdp_group.address().to_v4(),
                                                                  boost::asio::ip::make_address_v4(link_ip)));
    }

    udp::endpoint local() const { return socket_.local_endpoint(); }

    void send(const std::string& datagram, const udp::endpoint& to) {
        socket_.send_to(boost::asio::buffer(datagram), to);
    }

    struct Datagram {
        std::string text;
        udp::endpoint from;
    };

    // The next datagram, or nothing when none comes within `limit`.
    std::optional<Datagram> receive(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        pollfd ready{socket_.native_handle(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1)
            return std::nullopt;
        char buffer[4096];
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        auto n = ::recvfrom(socket_.native_handle(), buffer, sizeof buffer, 0,
                            reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0)
            return std::nullopt;
        Datagram datagram{std::string(buffer, static_cast<std::size_t>(n)), {}};
        datagram.from =
            udp::endpoint(boost::asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
        return datagram;
    }

private:
    boost::asio::io_context io_;
    udp::socket socket_;
};

inline std::string search_for(const std::string& target) {
    return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: " +
           target + "\r\n\r\n";
}

} // namespace halvix::testing
