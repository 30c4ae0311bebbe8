// A TCP port that nothing listens on at the moment, at the given address of the test's namespace.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio.hpp>

namespace halvix::testing {

inline std::uint16_t free_port(const std::string& address = "0.0.0.0") {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address(address), 0});
    return probe.local_endpoint().port();
}

} // namespace halvix::testing
