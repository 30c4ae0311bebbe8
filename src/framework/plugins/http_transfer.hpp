// One HTTP exchange on libcurl, as the page's HTTP service and the download service need it:
// http and https only, redirects followed here so every hop is checked, a connect time-out, a stall
// time-out, an optional deadline and body size bound, and failure texts that name their cause in plain
// words.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvix::framework::plugins {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    // Bounds only the setting up of each connection: a server may think longer before it answers.
    std::chrono::milliseconds connect_timeout{30000};
    // Ends the exchange when no byte moves for this long once connected, the wait for the first byte
    // of the answer included; a slow but living transfer goes on.
    std::chrono::milliseconds stall_timeout{30000};
    // Ends the exchange, redirects included, when it has not finished this long after it began: a peer
    // that trickles a byte now and then never stalls.
    std::optional<std::chrono::milliseconds> deadline;
    // The final answer's body may not be longer: the transfer ends once it would pass this.
    std::optional<std::uint64_t> max_body_bytes;
};

struct HttpHead {
    long status = 0;
    std::string status_text;
    std::string url; // after redirects
    Headers headers;
    std::optional<std::uint64_t> content_length;
};

struct TransferHooks {
    // Each URL before it is requested, the first and every redirect target: the refusal text or nothing.
    std::function<std::expected<void, std::string>(const std::string& url)> check_url;
    std::function<void(const HttpHead&)> on_head; // once, for the final response
    std::function<bool(std::string_view)>
        on_data; // its body, and may wait for room; false stops the transfer
    const std::atomic<bool>* cancelled = nullptr;
};

// Blocks until the exchange ends; the failure text otherwise ("Request cancelled" when cancelled).
std::expected<void, std::string> perform_transfer(HttpRequest request, const TransferHooks& hooks);

// http and https only: the library speaks many more protocols that the page must never reach.
std::expected<void, std::string> check_http_scheme(const std::string& url);

inline constexpr std::string_view cancelled_text = "Request cancelled";

} // namespace halvix::framework::plugins
