// Lines for standard output and standard error, written whole: the player's thread, the loading
// commands and the hand-over print at the same time, and a line must never be cut by another.
#pragma once

#include <string>
#include <string_view>

namespace halvix::console {

// Adds the newline and writes the line with one write call.
void print_line(std::string_view line);
void print_error_line(std::string_view line);

// Every line printed from now on shows the key as "<key>": the SMB proxy's key is in the URLs the player
// prints, and it grants every registered share to whoever reads output pasted into a bug report.
void conceal_key(std::string key);

} // namespace halvix::console
