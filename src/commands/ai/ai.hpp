// The assistant's commands: this build carries no model, so every call answers that it is off.
#pragma once

#include <string>

#include "error.hpp"

namespace halvix::commands::ai {

inline constexpr const char* disabled_text = "AI functionality is not enabled in this build.";

Outcome<std::string> process_query(const std::string& input);
Outcome<bool> check_model_status();
Outcome<> download_model();

} // namespace halvix::commands::ai
