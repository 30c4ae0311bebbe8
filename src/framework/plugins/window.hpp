// The window service: the page hides or closes its own window (the quit shortcut).
#pragma once

#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

class WindowPlugin : public Plugin {
public:
    std::string name() const override { return "window"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default", {"allow-hide", "allow-close"}}};
    }
};

} // namespace halvix::framework::plugins
