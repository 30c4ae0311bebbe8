// The logging service: records with a level and a target, filtered by a global level and
// per-target levels, formatted by one installed callback, written to standard output and a file
// that is started afresh instead of growing past its size limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace halvix::framework {

enum class Level { trace = 1, debug = 2, info = 3, warn = 4, error = 5 };

std::string_view level_name(Level level); // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"
std::optional<Level> level_from_number(std::int64_t n);

struct LogRecord {
    Level level;
    std::string_view target;
};

struct LogSettings {
    using Output = std::function<void(std::string_view line)>;
    using Formatter =
        std::function<void(const Output& out, std::string_view message, const LogRecord& record)>;

    Level level = Level::info;
    // A record's target is held at the level of the longest listed target that is it or a parent of
    // it in the "a::b" path sense.
    std::map<std::string, Level> target_levels;
    bool to_stdout = true;
    std::optional<std::filesystem::path> file;
    std::uintmax_t max_file_size = 40'000;
    Formatter format;
};

class Logger {
public:
    explicit Logger(LogSettings settings);

    bool enabled(Level level, std::string_view target) const;
    void write(Level level, std::string_view target, std::string_view message);

private:
    void append_to_file(std::string_view line);

    LogSettings settings_;
    std::mutex mutex_;
};

// The process-wide logger that log() writes to; records before it is installed are dropped.
void install_logger(std::shared_ptr<Logger> logger);
void log(Level level, std::string_view target, std::string_view message);

} // namespace halvix::framework
