// The one Samba server of the SMB suites, started at first use and stopped at process end.
#pragma once

#include "smb/samba_peer.hpp"

namespace halvix::testing {

inline SambaPeer& samba() {
    static SambaPeer peer;
    return peer;
}

} // namespace halvix::testing
