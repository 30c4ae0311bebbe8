// The disabled assistant. Its lines go to standard output only, never to the log.
#include "commands/ai/ai.hpp"
#include "console.hpp"

namespace halvix::commands::ai {

Outcome<std::string> process_query(const std::string& input) {
    console::print_line("[AI] Request received: " + input);
    console::print_line("[AI] Feature disabled. Ignoring request.");
    return fail(disabled_text);
}

Outcome<bool> check_model_status() {
    return fail(disabled_text);
}

Outcome<> download_model() {
    return fail(disabled_text);
}

} // namespace halvix::commands::ai
