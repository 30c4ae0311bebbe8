// Interface listing through getifaddrs, and the choice of the address to advertise.
#include "network_utils.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace halvix::network_utils {

namespace {

// A documentation address (TEST-NET-2): connecting a UDP socket only asks the routing table, and
// nothing is ever sent to it.
constexpr std::array<unsigned char, 4> route_probe = {198, 51, 100, 1};

std::optional<int> private_rank(const address_v4& ip) {
    auto octets = ip.to_bytes();
    if (octets[0] == 192 && octets[1] == 168)
        return 0;
    if (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31)
        return 1;
    if (octets[0] == 10)
        return 2;
    return std::nullopt;
}

// An interface may have no address, so null is an expected input and gives nothing.
std::optional<address> to_address(const sockaddr* socket_address) {
    if (socket_address == nullptr)
        return std::nullopt;
    if (socket_address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(socket_address);
        address_v4::bytes_type bytes;
        // Both sides hold the most significant octet first, so the bytes are copied without
        // swapping.
        std::memcpy(bytes.data(), &in->sin_addr, bytes.size());
        return address_v4(bytes);
    }
    if (socket_address->sa_family == AF_INET6) {
        // The scope id is left out: an address is its sixteen octets, so the same link-local
        // address on two interfaces is one address.
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(socket_address);
        boost::asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &in6->sin6_addr, bytes.size());
        return boost::asio::ip::address_v6(bytes);
    }
    // The interface list also carries entries of other families, such as link-layer addresses;
    // they are left out.
    return std::nullopt;
}

} // namespace

std::expected<std::vector<address>, std::string> interface_addresses() {
    ifaddrs* list = nullptr;
    // errno is read at once, before another call can change it.
    if (getifaddrs(&list) != 0)
        return std::unexpected(std::string(std::strerror(errno)));
    std::vector<address> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
        if (auto ip = to_address(entry->ifa_addr))
            addresses.push_back(*ip);
    // The addresses were copied out by value, so nothing points into the list once it is freed.
    freeifaddrs(list);
    return addresses;
}

std::vector<address> sorted_unique(std::vector<address> addresses) {
    // Asio orders IPv4 before IPv6 and compares within a family by value, most significant octet first.
    std::sort(addresses.begin(), addresses.end());
    // std::unique only drops equal neighbours, so it depends on the sort before it.
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

std::expected<address_v4, std::string> choose_lan_ip(const std::vector<address>& sorted) {
    std::optional<address_v4> best;
    int best_rank = 0;
    for (const auto& ip : sorted) {
        if (!ip.is_v4())
            continue;
        auto v4 = ip.to_v4();
        auto octets = v4.to_bytes();
        if (octets[0] == 127 || (octets[0] == 169 && octets[1] == 254))
            continue;
        auto rank = private_rank(v4);
        if (rank && (!best || *rank < best_rank)) {
            best = v4;
            best_rank = *rank;
        }
    }
    if (!best)
        return std::unexpected(std::string("No LAN IP found"));
    return *best;
}

std::vector<std::string> address_texts(const std::vector<address>& addresses) {
    std::vector<std::string> texts;
    texts.reserve(addresses.size());
    for (const auto& ip : addresses)
        texts.push_back(ip.to_string());
    return texts;
}

// Yields the source address the system would use towards the probe address, so it follows the
// routing table and, unlike get_lan_ip, may return an address outside the private ranges. Without
// a matching route the connect fails and its message is returned.
std::expected<address_v4, std::string> get_local_ip() {
    namespace ip = boost::asio::ip;
    boost::asio::io_context context;
    ip::udp::socket socket(context);
    boost::system::error_code error;
    socket.open(ip::udp::v4(), error);
    if (!error)
        socket.connect(ip::udp::endpoint(address_v4(route_probe), 9), error);
    if (error)
        return std::unexpected(error.message());
    // Connecting has bound the socket to a local address, so this must come after it; before, the
    // address would be unspecified.
    auto local = socket.local_endpoint(error);
    if (error)
        return std::unexpected(error.message());
    return local.address().to_v4();
}

std::expected<std::vector<address>, std::string> list_ips() {
    auto addresses = interface_addresses();
    if (!addresses)
        return std::unexpected(addresses.error());
    return sorted_unique(std::move(*addresses));
}

std::expected<address_v4, std::string> get_lan_ip() {
    auto ips = list_ips();
    if (!ips)
        return std::unexpected(ips.error());
    // list_ips returns its addresses sorted, as choose_lan_ip needs, so the same set of interfaces
    // gives the same choice whatever order the system lists them in.
    return choose_lan_ip(*ips);
}

} // namespace halvix::network_utils
