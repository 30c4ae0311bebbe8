// One command call as the framework hands it to a handler, and the reply that answers it once.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "channel.hpp"

namespace halvix::framework {

class App;
class Window;

// Answers the page's pending call. Thread-safe; only the first answer counts.
class Reply {
public:
    struct Answer {
        bool ok;
        json payload;                     // the value or the error; null beside bytes alone
        std::optional<std::string> bytes; // a binary value, alone or beside a value
    };
    using Sender = std::function<void(Answer answer)>;

    explicit Reply(Sender sender) : sender_(std::move(sender)) {}

    void resolve(json value) { answer({true, std::move(value), std::nullopt}); }
    void resolve_bytes(std::string bytes) { answer({true, nullptr, std::move(bytes)}); }
    // A value and bytes in one answer, so the page needs no second call for the bytes.
    void resolve_with_bytes(json value, std::string bytes) {
        answer({true, std::move(value), std::move(bytes)});
    }
    void reject(json error) { answer({false, std::move(error), std::nullopt}); }
    // Null on success, the error text otherwise.
    void settle(const std::expected<void, std::string>& result) {
        if (result)
            resolve(nullptr);
        else
            reject(result.error());
    }

private:
    void answer(Answer answer) {
        if (!answered_.exchange(true))
            sender_(std::move(answer));
    }

    Sender sender_;
    std::atomic<bool> answered_{false};
};

struct Invocation {
    std::string command;
    json args;                      // always an object
    App* app = nullptr;             // the application handle
    std::shared_ptr<Window> window; // the calling window (null in native tests)
    std::shared_ptr<Reply> reply;
    std::shared_ptr<const std::string> body; // the request body of a binary call
    // Turns the page's channel reference {"__channel": id} into a live channel.
    std::function<Channel(std::uint64_t id)> open_channel;
};

} // namespace halvix::framework
