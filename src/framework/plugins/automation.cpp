// The test-only operations.
#include "framework/plugins/automation.hpp"

#include "framework/app.hpp"
#include "framework/args.hpp"
#include "framework/plugins/dialog.hpp"
#include "framework/window.hpp"

namespace halvix::framework::plugins {

std::map<std::string, Operation> AutomationPlugin::operations() {
    return {
        // The page asks this to learn that it may expose its test hooks; refused in a normal start.
        {"enabled", {Mode::sync, [](Invocation& inv) { inv.reply->resolve(true); }}},
        // A second web view on the app's page under another label, to check what it is granted.
        {"open_window",
         {Mode::sync,
          [](Invocation& inv) {
              auto label = ArgReader(inv).required<std::string>("label");
              if (!label)
                  return inv.reply->reject(label.error());
              if (inv.app->window(*label))
                  return inv.reply->reject("a window labelled " + *label + " exists");
              WindowConfig config = inv.app->context().config.windows.front();
              config.label = *label;
              inv.app->create_window(config);
              inv.reply->resolve(nullptr);
          }}},
        // The answers the next native dialogs give, in order, instead of being shown.
        {"answer_dialogs",
         {Mode::sync,
          [](Invocation& inv) {
              auto answers = ArgReader(inv).required<json>("answers");
              if (!answers)
                  return inv.reply->reject(answers.error());
              auto* dialogs = inv.app->plugin<DialogPlugin>();
              if (!answers->is_array() || !dialogs)
                  return inv.reply->reject(
                      ArgReader(inv).error("answers", "expected a list, and the dialog service"));
              dialogs->queue_answers(*answers);
              inv.reply->resolve(nullptr);
          }}},
        // What the dialogs answered from that queue asked, so a test can check their texts.
        {"answered_dialogs",
         {Mode::sync,
          [](Invocation& inv) {
              auto* dialogs = inv.app->plugin<DialogPlugin>();
              if (!dialogs)
                  return inv.reply->reject("the dialog service is not running");
              inv.reply->resolve(dialogs->take_answered());
          }}},
    };
}

} // namespace halvix::framework::plugins
