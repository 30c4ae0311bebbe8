// Opening with the desktop goes through GIO's default handlers; the scope is checked first.
#include "framework/plugins/opener.hpp"

#include <gio/gio.h>

#include "framework/app.hpp"
#include "framework/command_binding.hpp"
#include "framework/plugins/scope.hpp"

namespace halvix::framework::plugins {

namespace {

// GIO reports failure by returning false and filling error. The text copies the message before
// g_clear_error frees it.
std::expected<void, std::string> launch(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return {};
    std::string text = "Failed to open " + uri + ": " + (error ? error->message : "no handler");
    g_clear_error(&error);
    return std::unexpected(text);
}

} // namespace

// open_path reads these variables through this when it is called, not when operations() builds it,
// so they must be filled before the first call.
void OpenerPlugin::on_built(App& app) {
    variables_ = path_variables(app);
}

std::map<std::string, Operation> OpenerPlugin::operations() {
    using namespace binding;
    auto open_path = [this](Invocation& inv, const std::string& path) -> std::expected<void, std::string> {
        auto normal = normalize_path(path);
        // Paths are matched with an empty scope in place of global_, so the service's own scope,
        // which open_url uses, grants no path.
        static const Scope no_own_scope;
        // A path that cannot be normalized is refused. The normalized form is both matched and
        // launched, so the check covers the path that is opened.
        if (!normal || !scope_allows(call_scopes(inv, no_own_scope), "path", [&](const std::string& pattern) {
                return path_pattern_matches(pattern, *normal, variables_);
            }))
            return std::unexpected("Not allowed to open path " + path);
        char* uri = g_filename_to_uri(normal->c_str(), nullptr, nullptr);
        std::string text = uri ? uri : "";
        g_free(uri);
        return launch(text);
    };
    auto open_url = [this](Invocation& inv, const std::string& url) -> std::expected<void, std::string> {
        if (!scope_allows(call_scopes(inv, global_), "url",
                          [&](const std::string& pattern) { return url_pattern_matches(pattern, url); }))
            return std::unexpected("Not allowed to open url " + url);
        return launch(url);
    };
    return {{"open_path", operation<Where::blocking>(open_path, Call{}, Arg<std::string>{"path"})},
            {"open_url", operation<Where::blocking>(open_url, Call{}, Arg<std::string>{"url"})}};
}

} // namespace halvix::framework::plugins
