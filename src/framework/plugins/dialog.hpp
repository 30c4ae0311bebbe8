// The dialog service: the open dialog (folder or file picker) and the message dialog
// (information, or a question answered "Yes" or "No"). Under automation a test queues the answers
// that the next dialogs give instead of being shown (the automation service's "answer_dialogs").
#pragma once

#include <deque>
#include <mutex>

#include "framework/acl.hpp"
#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

class DialogPlugin : public Plugin {
public:
    std::string name() const override { return "dialog"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default", {"allow-open", "allow-message"}}};
    }

    // Each answer is what one dialog gives: a path, a list of paths or null for the open
    // dialog, true/"Yes" or false/"No" for a question.
    void queue_answers(const json& answers);

private:
    std::optional<json> take_queued_answer();

    std::mutex mutex_;
    std::deque<json> queued_;
};

} // namespace halvix::framework::plugins
