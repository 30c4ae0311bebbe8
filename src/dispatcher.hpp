// The one handler of the application's own commands.
#pragma once

#include <string_view>
#include <vector>

#include "framework/invocation.hpp"

namespace halvix {

// Answers whether the name is one of the application's commands; when it is, the call is
// answered now (sync commands) or when its body finishes on the runtime (async commands).
bool dispatch_command(framework::Invocation& invocation);

// Every command name the dispatcher handles, sorted.
std::vector<std::string_view> command_names();

} // namespace halvix
