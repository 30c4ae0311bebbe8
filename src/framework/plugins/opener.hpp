// The opener: a path or a URL handed to the desktop's default application, each inside the
// opener's scope (paths by the capability's grant, URLs by the service's own scope).
#pragma once

#include <map>
#include <string>

#include "framework/acl.hpp"
#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

class OpenerPlugin : public Plugin {
public:
    explicit OpenerPlugin(Scope global) : global_(std::move(global)) {}

    std::string name() const override { return "opener"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default", {"allow-open-path", "allow-open-url"}}};
    }
    void on_built(App& app) override;

private:
    Scope global_;
    std::map<std::string, std::string> variables_;
};

} // namespace halvix::framework::plugins
