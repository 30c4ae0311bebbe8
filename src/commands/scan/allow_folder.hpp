// Widens the page's file scope with a folder and everything below it, for the rest of the process.
#pragma once

#include <string>

#include "error.hpp"
#include "framework/app.hpp"

namespace halvix::commands::scan {

// Refuses an empty or relative path: the grant must never reach the whole disk by accident.
Outcome<> allow_folder(framework::App& app, const std::string& path);

} // namespace halvix::commands::scan
