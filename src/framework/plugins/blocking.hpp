// Service operations that block on the disk or the desktop run on the runtime's blocking pool,
// never on the GTK thread or the async workers.
#pragma once

#include <memory>

#include "framework/app.hpp"
#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

inline Operation blocking_operation(std::function<void(Invocation&)> run) {
    return {Mode::sync, [run = std::move(run)](Invocation& inv) {
                auto shared = std::make_shared<Invocation>(std::move(inv));
                shared->app->runtime().spawn_blocking([run, shared] { run(*shared); });
            }};
}

} // namespace halvix::framework::plugins
