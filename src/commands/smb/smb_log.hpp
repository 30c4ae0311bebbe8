// The SMB code's log records, all under one target.
#pragma once

#include <string_view>

#include "framework/logging.hpp"

namespace halvix::commands::smb {

inline constexpr std::string_view log_target = "commands::smb_scan";

inline void log_debug(std::string_view message) {
    framework::log(framework::Level::debug, log_target, message);
}
inline void log_error(std::string_view message) {
    framework::log(framework::Level::error, log_target, message);
}

} // namespace halvix::commands::smb
