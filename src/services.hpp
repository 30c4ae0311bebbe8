// The framework services of the host and the three shared states.
#pragma once

#include "framework/app.hpp"

namespace halvix {

// Registers them in start-up order, with `on_second_instance` for the single-instance service.
void register_services(framework::Builder& builder, framework::SecondInstanceHandler on_second_instance);

} // namespace halvix
