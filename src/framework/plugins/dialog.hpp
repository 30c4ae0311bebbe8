// The dialog service: the open dialog (folder or file picker, optionally with named extension
// filters) and the message dialog (information, or a question answered "Yes" or "No"). A file the
// user picks becomes readable through the file scope, that file alone; a picked folder grants
// nothing (its caller grants it when it means to keep it). Under automation a test queues the
// answers that the next dialogs give instead of being shown, and reads back what they asked (the
// automation service's "answer_dialogs" and "answered_dialogs").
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

    // The dialogs answered from the queue since the last call, oldest first: {`dialog`: "open" or
    // "message", `args`: the call's arguments}.
    json take_answered();

private:
    std::optional<json> take_queued_answer(const std::string& dialog, const json& args);

    std::mutex mutex_;
    std::deque<json> queued_;
    json answered_ = json::array();
};

} // namespace halvix::framework::plugins
