// The host's log: the line format, the service's settings, and the calls native code logs with.
#pragma once

#include <filesystem>
#include <string_view>

#include "framework/logging.hpp"

namespace halvix {

// "Halvix | [LEVEL] message", nothing else.
void format_log_line(const framework::LogSettings::Output& out, std::string_view message,
                     const framework::LogRecord& record);

// The targets under which the chatty libraries log; each is held at Warn.
namespace log_target {
inline constexpr std::string_view host = "halvix";
inline constexpr std::string_view http_connection = "http::connection";
inline constexpr std::string_view http_client = "http::client";
inline constexpr std::string_view smb_client = "smb::client";
inline constexpr std::string_view smb_auth = "smb::auth";
inline constexpr std::string_view dbus = "dbus";
inline constexpr std::string_view page = "webview";
} // namespace log_target

framework::LogSettings log_settings(const std::filesystem::path& log_dir);

inline void log_info(std::string_view message) {
    framework::log(framework::Level::info, log_target::host, message);
}
inline void log_warn(std::string_view message) {
    framework::log(framework::Level::warn, log_target::host, message);
}
inline void log_error(std::string_view message) {
    framework::log(framework::Level::error, log_target::host, message);
}
inline void log_debug(std::string_view message) {
    framework::log(framework::Level::debug, log_target::host, message);
}

} // namespace halvix
