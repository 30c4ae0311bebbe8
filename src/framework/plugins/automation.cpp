// The test-only operations.
#include "framework/plugins/automation.hpp"

#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "framework/command_binding.hpp"
#include "framework/plugins/dialog.hpp"
#include "framework/window.hpp"

namespace halvix::framework::plugins {

std::map<std::string, Operation> AutomationPlugin::operations() {
    using namespace binding;
    using Done = std::expected<void, std::string>;
    return {
        // The page asks this to learn that it may expose its test hooks; refused in a normal start.
        {"enabled", operation<Where::gui>([] { return true; })},
        // A second web view on the app's page under another label, to check what it is granted.
        {"open_window", operation<Where::gui>(
                            [](App& app, const std::string& label) -> Done {
                                if (app.window(label))
                                    return std::unexpected("a window labelled " + label + " exists");
                                WindowConfig config = app.context().config.windows.front();
                                config.label = label;
                                app.create_window(config);
                                return {};
                            },
                            AppHandle{}, Arg<std::string>{"label"})},
        // A load started by the UI process in the calling window, as a file dropped on it starts one.
        {"load_uri", operation<Where::gui>(
                         [](const std::shared_ptr<Window>& window, const std::string& url) -> Done {
                             if (!window || !window->web_view())
                                 return std::unexpected("the calling window is gone");
                             webkit_web_view_load_uri(window->web_view(), url.c_str());
                             return {};
                         },
                         CallingWindow{}, Arg<std::string>{"url"})},
        // The answers the next native dialogs give, in order, instead of being shown.
        {"answer_dialogs", operation<Where::gui>(
                               [](Invocation& inv, const json& answers) -> Done {
                                   auto* dialogs = inv.app->plugin<DialogPlugin>();
                                   if (!answers.is_array() || !dialogs)
                                       return std::unexpected(ArgReader(inv).error(
                                           "answers", "expected a list, and the dialog service"));
                                   dialogs->queue_answers(answers);
                                   return {};
                               },
                               Call{}, Arg<json>{"answers"})},
        // What the dialogs answered from that queue asked, so a test can check their texts.
        {"answered_dialogs", operation<Where::gui>(
                                 [](App& app) -> std::expected<json, std::string> {
                                     auto* dialogs = app.plugin<DialogPlugin>();
                                     if (!dialogs)
                                         return std::unexpected("the dialog service is not running");
                                     return dialogs->take_answered();
                                 },
                                 AppHandle{})},
    };
}

} // namespace halvix::framework::plugins
