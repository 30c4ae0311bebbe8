// How the process was started: its arguments, kept for the page, and whether it runs in a sandbox.
#pragma once

#include <string>
#include <vector>

namespace halvix::commands::launch {

// Called once from main, before any other thread exists.
void set_launch_args(int argc, char** argv);

// The program path first, then every argument in order. Bytes that are not UTF-8 become U+FFFD.
std::vector<std::string> get_launch_args();

// A variable counts as set when it exists and holds valid UTF-8, the empty value included.
bool env_var_is_set(const char* name);

// Inside a Snap or Flatpak package the desktop's URL-scheme registration is not ours to make.
bool is_sandboxed();

} // namespace halvix::commands::launch
