// Follows the desktop's colour scheme: reads the portal's "color-scheme" setting and its change
// signal on the session bus and drives GTK's dark preference, which the web view's
// `prefers-color-scheme` follows. Offers the page no operation.
#pragma once

#include <optional>

#include "framework/plugin.hpp"

typedef struct _GDBusProxy GDBusProxy;

namespace halvix::framework::plugins {

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light. Only 1 asks for dark.
bool prefers_dark(std::optional<unsigned> portal_value);

class ColorSchemePlugin : public Plugin {
public:
    ~ColorSchemePlugin() override;
    std::string name() const override { return "color-scheme"; }
    std::map<std::string, Operation> operations() override { return {}; }
    void on_ready(App& app) override;

private:
    GDBusProxy* portal_ = nullptr;
};

} // namespace halvix::framework::plugins
