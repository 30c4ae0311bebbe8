/*
 * Lists the machine's addresses as text, passing a failed lookup on as the call's own error.
 */
#include "commands/network/local_interfaces.hpp"

#include "network_utils.hpp"

namespace halvix::commands::network {

Outcome<std::vector<std::string>> get_local_interfaces() {
    auto addresses = network_utils::list_ips();
    if (!addresses)
        return fail(addresses.error());
    return network_utils::address_texts(*addresses);
}

} // namespace halvix::commands::network
