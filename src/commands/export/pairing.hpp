// The values that identify one start of the export server to the phones of the LAN: the
// instance id in the SSDP answer's USN and the four-digit code the user compares on both screens.
#pragma once

#include <string>

namespace halvix::commands::export_server {

// A random version-4 UUID, lower-case and hyphenated.
std::string new_instance_id();

// Four decimal digits, leading zeros kept, drawn uniformly from the system's cryptographic source.
std::string new_verification_code();

} // namespace halvix::commands::export_server
