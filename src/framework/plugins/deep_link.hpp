// The URL-scheme service: registers the configured schemes with the desktop (a .desktop file and
// the x-scheme-handler default under the user's XDG data folder), answers whether a scheme is
// registered, and turns a launch's URLs of those schemes into the page's deep-link event.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

inline constexpr const char* deep_link_event = "deep-link://new-url";

class DeepLinkPlugin : public Plugin {
public:
    std::string name() const override { return "deep-link"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default", {"allow-is-registered"}}};
    }
    void on_built(App& app) override { app_ = &app; }

    // Makes this executable the desktop's handler of every configured scheme.
    std::expected<void, std::string> register_all();
    // Reports the URLs of configured schemes among `args` to the page; nothing when none.
    void handle_args(const std::vector<std::string>& args);

private:
    App* app_ = nullptr;
};

// Pure parts, exposed for tests.
std::vector<std::string> scheme_urls(const std::vector<std::string>& args,
                                     const std::vector<std::string>& schemes);
// The Exec value that starts `program` with one URL, quoted as desktop entries require.
std::string desktop_exec(const std::string& program);
std::string desktop_entry(const std::string& name, const std::string& program,
                          const std::vector<std::string>& schemes);
bool valid_scheme(const std::string& scheme);

} // namespace halvix::framework::plugins
