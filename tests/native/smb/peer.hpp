// The one Samba server of the SMB suites, started at first use and stopped at process end; the
// DFS links of the peers lead to it.
#pragma once

#include "smb/samba_peer.hpp"

namespace halvix::testing {

inline SambaPeer& samba() {
    static SambaPeer peer(SambaPeer::Options{.standard_port_too = true});
    return peer;
}

} // namespace halvix::testing
