// The logging service: installs the process logger with its settings and lets the page write
// one record ("plugin:log|log" with a numeric level 1..5 and a message).
#pragma once

#include <filesystem>
#include <functional>

#include "framework/logging.hpp"
#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

class LogPlugin : public Plugin {
public:
    using SettingsFor = std::function<LogSettings(const std::filesystem::path& log_dir)>;

    // The page's records are written under this target.
    explicit LogPlugin(SettingsFor settings, std::string page_target = "webview")
        : settings_(std::move(settings)), page_target_(std::move(page_target)) {}

    std::string name() const override { return "log"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default", {"allow-log"}}};
    }
    void on_built(App& app) override;

private:
    SettingsFor settings_;
    std::string page_target_;
};

} // namespace halvix::framework::plugins
