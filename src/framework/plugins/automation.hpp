// Test-only operations, present only when automation is allowed (HALVIX_AUTOMATION=1): never in
// a normal start.
#pragma once

#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

class AutomationPlugin : public Plugin {
public:
    std::string name() const override { return "automation"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default",
                 {"allow-enabled", "allow-open-window", "allow-load-uri", "allow-answer-dialogs",
                  "allow-answered-dialogs"}}};
    }
};

} // namespace halvix::framework::plugins
