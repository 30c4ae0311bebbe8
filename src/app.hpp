// Process start-up: services, shared states, setup step and dispatcher, then the event loop.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace halvix {

// Assembles the host and runs the event loop until the application exits; returns its status.
int run();

// The setup step: registers the `halvix` scheme with the desktop unless the process is sandboxed.
std::expected<void, std::string> app_setup(framework::App& app);

// The single-instance callback: a second launch's arguments, program path first.
void on_second_instance(framework::App& app, const std::vector<std::string>& args, const std::string& cwd);

} // namespace halvix
