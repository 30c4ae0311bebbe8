// The page's raw SSDP search: one M-SEARCH for root devices from the LAN address, then every
// answer with a location for five seconds as an "ssdp-response" event.
#pragma once

#include <string>
#include <string_view>

#include "framework/invocation.hpp"

namespace halvix::commands::export_server {

// The four headers the page reads of one answer.
struct SsdpResponse {
    std::string location, search_target, server, usn;
};

// Header lines end at CR LF; names are matched in any case, values keep theirs.
SsdpResponse read_ssdp_response(std::string_view text);

// Compact JSON with the four members in a fixed order.
std::string ssdp_response_json(const SsdpResponse& response);

// Answers the call itself, with null once the five seconds are over.
void start_ssdp_raw_scan(framework::Invocation& call);

} // namespace halvix::commands::export_server
