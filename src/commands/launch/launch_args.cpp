// The launch argument store and the sandbox check.
#include "commands/launch/launch_args.hpp"

#include <cstdlib>

#include "utf8.hpp"

namespace halvix::commands::launch {

namespace {

std::vector<std::string>& stored_args() {
    // Built on first use, so it doesn't depend on the order in which globals are initialized.
    static std::vector<std::string> args;
    return args;
}

} // namespace

void set_launch_args(int argc, char** argv) {
    auto& args = stored_args();
    // A repeated call replaces the arguments instead of appending to them.
    args.clear();
    for (int i = 0; i < argc; ++i)
        args.push_back(utf8::lossy(argv[i]));
}

// Returns a copy, so callers can change theirs freely.
std::vector<std::string> get_launch_args() {
    return stored_args();
}

bool env_var_is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && utf8::is_valid(value);
}

bool is_sandboxed() {
    // Either variable alone is enough.
    return env_var_is_set("SNAP") || env_var_is_set("FLATPAK_ID");
}

} // namespace halvix::commands::launch
