// Filtering, formatting and the size rule of the log file.
#include "logging.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>

namespace halvix::framework {

// Filters log records, formats them into lines and writes them to standard output and a
// size-limited file. The free function log passes a record to the installed logger, whose write
// asks enabled, builds the line and appends it. One mutex guards which logger is installed, and
// another inside each logger keeps its lines from interleaving.
std::string_view level_name(Level level) {
    switch (level) {
    case Level::trace:
        return "TRACE";
    case Level::debug:
        return "DEBUG";
    case Level::info:
        return "INFO";
    case Level::warn:
        return "WARN";
    case Level::error:
        return "ERROR";
    }
    return "INFO";
}

std::optional<Level> level_from_number(std::int64_t n) {
    if (n < 1 || n > 5)
        return std::nullopt;
    return static_cast<Level>(n);
}

Logger::Logger(LogSettings settings) : settings_(std::move(settings)) {
    if (settings_.file)
        std::filesystem::create_directories(settings_.file->parent_path());
}

bool Logger::enabled(Level level, std::string_view target) const {
    Level threshold = settings_.level;
    std::size_t longest = 0;
    for (const auto& [prefix, prefix_level] : settings_.target_levels) {
        // The prefix must end at a path boundary: "net::http" covers "net::http::client" but not
        // "net::httpx".
        bool covers = target.starts_with(prefix) &&
                      (target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::"));
        // The longest covering prefix decides, whatever the map's order: with "net" at warn and
        // "net::http" at debug, "net::http::client" is held at debug.
        if (covers && prefix.size() >= longest) {
            longest = prefix.size();
            threshold = prefix_level;
        }
    }
    return level >= threshold;
}

void Logger::write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level, target))
        return;
    // The line is built before the lock is taken, so a slow formatter does not hold up other
    // writers, but it may run on several threads at once.
    std::string line;
    auto collect = [&line](std::string_view text) { line.append(text); };
    if (settings_.format)
        settings_.format(collect, message, LogRecord{level, target});
    else
        line.append(message);
    line.push_back('\n');

    std::lock_guard lock(mutex_);
    if (settings_.to_stdout) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (settings_.file)
        append_to_file(line);
}

void Logger::append_to_file(std::string_view line) {
    std::error_code ec;
    auto size = std::filesystem::file_size(*settings_.file, ec);
    // With a limit of 40000, a 39950-byte file and a 100-byte line make 40050, so the file is
    // removed and the append below recreates it. A missing file sets ec and is simply created.
    if (!ec && size > 0 && size + line.size() > settings_.max_file_size)
        std::filesystem::remove(*settings_.file, ec);
    std::ofstream out(*settings_.file, std::ios::binary | std::ios::app);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

namespace {
std::mutex installed_mutex;
std::shared_ptr<Logger> installed;
} // namespace

void install_logger(std::shared_ptr<Logger> logger) {
    std::lock_guard lock(installed_mutex);
    installed = std::move(logger);
}

void log(Level level, std::string_view target, std::string_view message) {
    // The copy keeps the logger alive if another is installed meanwhile, and lets the write run
    // without holding installed_mutex.
    std::shared_ptr<Logger> logger;
    {
        std::lock_guard lock(installed_mutex);
        logger = installed;
    }
    if (logger)
        logger->write(level, target, message);
}

} // namespace halvix::framework
