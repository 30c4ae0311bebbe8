// The logging service's operation and installation.
#include "framework/plugins/log.hpp"

#include "framework/app.hpp"
#include "framework/command_binding.hpp"

namespace halvix::framework::plugins {

// The settings callback needs the app's log folder, so the process logger is made here from the
// built app and not in the constructor.
void LogPlugin::on_built(App& app) {
    install_logger(std::make_shared<Logger>(settings_(app.app_log_dir())));
}

std::map<std::string, Operation> LogPlugin::operations() {
    using namespace binding;
    // The target is copied into the closure, so the operation does not read the plugin's field
    // when it runs.
    auto log_line = [target = page_target_](Invocation& inv, std::uint8_t level,
                                            const std::string& message) -> std::expected<void, std::string> {
        // A number that maps to no level is refused under the argument's name, and nothing is
        // written.
        auto parsed = level_from_number(level);
        if (!parsed)
            return std::unexpected(ArgReader(inv).error("level", "expected a level from 1 to 5"));
        log(*parsed, target, message);
        return {};
    };
    return {{"log", operation<Where::gui>(log_line, Call{}, Arg<std::uint8_t>{"level"},
                                          Arg<std::string>{"message"})}};
}

} // namespace halvix::framework::plugins
