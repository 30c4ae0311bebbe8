// The scan is one coroutine on the runtime: the call stays open while it collects, without
// holding a worker thread for the five seconds.
#include "commands/export/ssdp_raw_scan.hpp"

#include <array>
#include <chrono>
#include <iostream>
#include <sstream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "framework/app.hpp"
#include "network_utils.hpp"
#include "utf8.hpp"

namespace halvix::commands::export_server {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

namespace {

// Makes an awaited operation return its error code as the first tuple element instead of throwing
// it, so failures are handled in place.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
constexpr auto collection_window = 5s;

constexpr std::string_view search_datagram = "M-SEARCH * HTTP/1.1\r\n"
                                             "Host: 239.255.255.250:1900\r\n"
                                             "Man: \"ssdp:discover\"\r\n"
                                             "ST: upnp:rootdevice\r\n"
                                             "MX: 2\r\n"
                                             "\r\n";

// The encodings of the code points with the Unicode White_Space property above ASCII.
constexpr std::array<std::string_view, 18> wide_white_space = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f"};
constexpr std::string_view ideographic_space = "\u3000";

bool is_ascii_white_space(char c) {
    // The range '\t' to '\r' is the codes 9 to 13, so tab, line feed, vertical tab, form feed and
    // carriage return all count, whatever the locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The length of the white-space character that `text` starts (or, with `at_end`, ends) with.
std::size_t white_space_length(std::string_view text, bool at_end) {
    if (text.empty())
        return 0;
    if (is_ascii_white_space(at_end ? text.back() : text.front()))
        return 1;
    // Each encoding is compared with its lead byte included, so in valid UTF-8 a match at the end
    // is a whole character and not the tail of another one.
    auto matches = [&](std::string_view encoding) {
        return at_end ? text.ends_with(encoding) : text.starts_with(encoding);
    };
    for (auto encoding : wide_white_space)
        if (matches(encoding))
            return encoding.size();
    return matches(ideographic_space) ? ideographic_space.size() : 0;
}

// Strips one character per round until the length comes back 0, which an empty view also gives, so
// text made only of white space ends up empty. The result points into the caller's bytes.
std::string_view trimmed(std::string_view text) {
    while (auto n = white_space_length(text, false))
        text.remove_prefix(n);
    while (auto n = white_space_length(text, true))
        text.remove_suffix(n);
    return text;
}

// Bytes outside 'A' to 'Z' pass unchanged, so multi-byte characters stay intact.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string endpoint_text(const udp::endpoint& endpoint) {
    std::ostringstream text;
    text << endpoint;
    return text.str();
}

// The coroutine keeps a reference to app across its suspensions, so app must outlive the scan.
asio::awaitable<std::expected<void, std::string>> scan(framework::App& app) {
    auto local_ip = network_utils::get_local_ip();
    // Port 0 lets the system choose a free port; devices answer to the port the search came from.
    // Without a LAN address the socket binds to the wildcard address.
    udp::endpoint local(local_ip ? *local_ip : asio::ip::address_v4::any(), 0);
    std::cout << ("Multicast: Binding to local interface " + endpoint_text(local) + "\n") << std::flush;

    udp::socket socket(co_await asio::this_coro::executor);
    boost::system::error_code error;
    socket.open(udp::v4(), error);
    // Binding is tried only after a successful open, so error still holds the first failure for
    // the shared message below.
    if (!error)
        socket.bind(local, error);
    if (error)
        co_return std::unexpected("Failed to bind socket to " + endpoint_text(local) + ": " +
                                  error.message());

    // A failure here is only a warning, since the default of one hop still reaches the local
    // network.
    socket.set_option(asio::ip::multicast::hops(2), error);
    if (error)
        std::cerr << ("Multicast: Warning - Failed to set multicast TTL: " + error.message() + "\n")
                  << std::flush;

    udp::endpoint group(asio::ip::make_address_v4("239.255.255.250"), 1900);
    auto [send_error, sent] = co_await socket.async_send_to(asio::buffer(search_datagram), group, as_result);
    if (send_error) {
        auto text = "Failed to send M-SEARCH multicast packet: " + send_error.message();
        std::cerr << (text + "\n") << std::flush;
        app.emit("ssdp-error", text);
        co_return std::unexpected(text);
    }

    // One deadline serves the whole collection, so arriving answers don't extend it.
    const auto deadline = std::chrono::steady_clock::now() + collection_window;
    asio::steady_timer timer(socket.get_executor());
    std::array<char, 2048> buffer;
    udp::endpoint sender;
    while (std::chrono::steady_clock::now() < deadline) {
        buffer.fill(0);
        timer.expires_at(deadline);
        // The first operation to finish cancels the other, and both have ended before the loop
        // goes on, so no old receive still writes to buffer or sender. Because errors arrive as
        // values, a failed receive also wins, with index 0; index 1 means the window is over.
        auto arrival = co_await (socket.async_receive_from(asio::buffer(buffer), sender, as_result) ||
                                 timer.async_wait(as_result));
        if (arrival.index() == 1)
            break;
        auto [receive_error, length] = std::get<0>(arrival);
        if (receive_error) {
            std::cerr << ("Multicast socket receive error: " + receive_error.message() + "\n") << std::flush;
            continue;
        }
        std::string_view text(buffer.data(), length);
        // JSON serialization throws on invalid UTF-8, which would end the whole scan, so such a
        // datagram is dropped here. One cut at 2048 bytes in the middle of a character is dropped
        // too.
        if (!utf8::is_valid(text))
            continue;
        auto response = read_ssdp_response(text);
        if (!response.location.empty())
            app.emit("ssdp-response", ssdp_response_json(response));
    }
    // Hearing no answers at all is still a success.
    co_return std::expected<void, std::string>{};
}

} // namespace

// Splits each line at its first colon, so "Location: host:80/d" gives the name "location" and the
// value "host:80/d". A status line without a colon is passed over. When a header is repeated the
// last one wins, and a header that is absent leaves its field empty.
SsdpResponse read_ssdp_response(std::string_view text) {
    SsdpResponse response;
    while (!text.empty()) {
        auto end = text.find("\r\n");
        auto line = text.substr(0, end);
        // Without a closing CR LF the rest counts as the last line, and the emptied view ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto name = lower_ascii(trimmed(line.substr(0, colon)));
        auto value = std::string(trimmed(line.substr(colon + 1)));
        if (name == "location")
            response.location = std::move(value);
        else if (name == "st")
            response.search_target = std::move(value);
        else if (name == "server")
            response.server = std::move(value);
        else if (name == "usn")
            response.usn = std::move(value);
    }
    return response;
}

// The ordered JSON type keeps the members as inserted; the strings must be valid UTF-8 or dump
// throws.
std::string ssdp_response_json(const SsdpResponse& response) {
    return nlohmann::ordered_json{{"location", response.location},
                                  {"search_target", response.search_target},
                                  {"server", response.server},
                                  {"usn", response.usn}}
        .dump();
}

void start_ssdp_raw_scan(framework::Invocation& call) {
    auto& app = *call.app;
    // Returns without waiting for the scan. The completion handler holds its own copy of the reply
    // and answers once: an escaped exception becomes a fixed text, while an ordinary result, error
    // text included, is passed to settle.
    asio::co_spawn(app.runtime().io(), scan(app),
                   [reply = call.reply](std::exception_ptr failure, std::expected<void, std::string> result) {
                       if (failure)
                           reply->reject("Failed to scan for SSDP devices");
                       else
                           reply->settle(result);
                   });
}

} // namespace halvix::commands::export_server
