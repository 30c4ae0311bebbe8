// The machine's own addresses, as the page shows them beside the servers it starts.
#pragma once

#include <string>
#include <vector>

#include "error.hpp"

namespace halvix::commands::network {

Outcome<std::vector<std::string>> get_local_interfaces();

} // namespace halvix::commands::network
