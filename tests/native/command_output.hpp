// A shell command's standard output and exit status, for tests that run other programs.
#pragma once

#include <cstdio>
#include <string>

namespace halvix::testing {

struct CommandOutcome {
    std::string output;
    int status = -1; // as pclose gives it; -1 when the command could not be started
};

inline CommandOutcome run_command(const std::string& command) {
    CommandOutcome outcome;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            outcome.output.append(buffer, count);
        outcome.status = ::pclose(pipe);
    }
    return outcome;
}

inline std::string output_of(const std::string& command) {
    return run_command(command).output;
}

} // namespace halvix::testing
