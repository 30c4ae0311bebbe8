// The host's log line and logging settings.
#include "logging.hpp"

#include <string>

namespace halvix {

// Builds the whole line first and hands it to the output in one call. Of the record only the level
// is used, so the target does not show in the line.
void format_log_line(const framework::LogSettings::Output& out, std::string_view message,
                     const framework::LogRecord& record) {
    std::string line = "Halvix | [";
    line += framework::level_name(record.level);
    line += "] ";
    line += message;
    out(line);
}

framework::LogSettings log_settings(const std::filesystem::path& log_dir) {
    framework::LogSettings settings;
    settings.level = framework::Level::info;
    // The host and page targets get no entry here; only these five are raised above the general
    // info level.
    for (auto target : {log_target::http_connection, log_target::http_client, log_target::smb_client,
                        log_target::smb_auth, log_target::dbus})
        settings.target_levels.emplace(std::string(target), framework::Level::warn);
    settings.to_stdout = true;
    settings.file = log_dir / "Halvix.log";
    settings.max_file_size = 40'000;
    settings.format = format_log_line;
    return settings;
}

} // namespace halvix
