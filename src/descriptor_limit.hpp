// How many descriptors the process may hold at once.
#pragma once

namespace halvix {

// Raises the soft limit to the hard one. The usual soft limit of 1024 is soon met by a host that
// serves the LAN, holds share connections and files, and runs a web view; the system's own bound
// is the hard limit.
void raise_descriptor_limit();

} // namespace halvix
