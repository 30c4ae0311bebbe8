// The addresses this machine has on the local network, for the servers that advertise themselves.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace halvix::network_utils {

using boost::asio::ip::address;
using boost::asio::ip::address_v4;

// Every address of every interface, both families, loopback included, as the system lists them.
std::expected<std::vector<address>, std::string> interface_addresses();

// Each address once: IPv4 before IPv6, then by numeric value.
std::vector<address> sorted_unique(std::vector<address> addresses);

// The best private IPv4 address of a sorted list: 192.168/16, then 172.16/12, then 10/8.
std::expected<address_v4, std::string> choose_lan_ip(const std::vector<address>& sorted);

std::vector<std::string> address_texts(const std::vector<address>& addresses);

// The IPv4 source address the routing table picks for outgoing traffic.
std::expected<address_v4, std::string> get_local_ip();
std::expected<std::vector<address>, std::string> list_ips();
std::expected<address_v4, std::string> get_lan_ip();

} // namespace halvix::network_utils
