// The disabled assistant. Its lines go to standard output only, never to the log.
#include "commands/ai/ai.hpp"

#include <iostream>
#include <sstream>

namespace halvix::commands::ai {

Outcome<std::string> process_query(const std::string& input) {
    // One write per line, so lines of parallel calls interleave whole.
    std::ostringstream first;
    first << "[AI] Request received: " << input << '\n';
    std::cout << first.str() << std::flush;
    std::cout << "[AI] Feature disabled. Ignoring request.\n" << std::flush;
    return fail(disabled_text);
}

Outcome<bool> check_model_status() {
    return fail(disabled_text);
}

Outcome<> download_model() {
    return fail(disabled_text);
}

} // namespace halvix::commands::ai
