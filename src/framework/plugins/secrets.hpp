// The secret service: texts kept by key in the desktop's secret store (Secret Service, through
// libsecret). When no store answers the call fails; nothing is ever kept anywhere else.
#pragma once

#include <string>

#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

class SecretsPlugin : public Plugin {
public:
    std::string name() const override { return "secrets"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default", {"allow-get", "allow-set", "allow-delete"}}};
    }
    void on_built(App& app) override;

private:
    std::string schema_name_; // the identifier's, so entries of other programs never mix in
};

} // namespace halvix::framework::plugins
