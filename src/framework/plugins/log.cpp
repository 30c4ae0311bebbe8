// The logging service's operation and installation.
#include "framework/plugins/log.hpp"

#include "framework/app.hpp"
#include "framework/args.hpp"

namespace halvix::framework::plugins {

void LogPlugin::on_built(App& app) {
    install_logger(std::make_shared<Logger>(settings_(app.app_log_dir())));
}

std::map<std::string, Operation> LogPlugin::operations() {
    return {{"log", {Mode::sync, [target = page_target_](Invocation& inv) {
                         ArgReader args(inv);
                         auto level = args.required<std::uint8_t>("level");
                         if (!level)
                             return inv.reply->reject(level.error());
                         auto parsed = level_from_number(*level);
                         if (!parsed)
                             return inv.reply->reject(args.error("level", "expected a level from 1 to 5"));
                         auto message = args.required<std::string>("message");
                         if (!message)
                             return inv.reply->reject(message.error());
                         log(*parsed, target, *message);
                         inv.reply->resolve(nullptr);
                     }}}};
}

} // namespace halvix::framework::plugins
