// Builds the real application object (without opening a window) and calls commands through its
// permission check and dispatcher, waiting for each answer.
#pragma once

#include <chrono>
#include <future>
#include <stdexcept>

#include "app_context.hpp"
#include "commands/audio/player_state.hpp"
#include "commands/export/app_state.hpp"
#include "commands/smb/smb_state.hpp"
#include "dispatcher.hpp"
#include "framework/app.hpp"
#include "services.hpp"

namespace halvix::testing {

// Runs commands against an application built with the registered services and dispatcher, and
// turns the asynchronous replies into plain return values. call() packs the arguments into an
// invocation, hands it to the app under a window name and origin, and blocks on a future until the
// reply callback delivers; error_of() builds on it for refusals. Messages sent over channels are
// collected in channel_messages under channel_mutex, so a reader must hold that lock while
// commands may still send.
class AppHarness {
public:
    AppHarness() {
        framework::Builder builder;
        register_services(builder,
                          [](framework::App&, const std::vector<std::string>&, const std::string&) {});
        builder.invoke_handler(dispatch_command);
        auto built = builder.build(build_app_context({}));
        if (!built)
            throw std::runtime_error(built.error());
        app = std::move(*built);
    }

    framework::Reply::Answer call(const std::string& command, json args = json::object(),
                                  const std::string& window = "main",
                                  framework::Origin origin = framework::Origin::local) {
        // Shared with the reply callback, so an answer that arrives after the wait below has given
        // up still finds a live promise.
        auto answer = std::make_shared<std::promise<framework::Reply::Answer>>();
        auto future = answer->get_future();
        framework::Invocation invocation;
        invocation.command = command;
        invocation.args = std::move(args);
        invocation.app = app.get();
        invocation.reply = std::make_shared<framework::Reply>(
            [answer](framework::Reply::Answer a) { answer->set_value(std::move(a)); });
        invocation.open_channel = [this](std::uint64_t id) {
            return framework::Channel(id, [this](const json& m) {
                std::lock_guard lock(channel_mutex);
                channel_messages.push_back(m);
            });
        };
        app->invoke(std::move(invocation), window, origin);
        // The local pointer keeps the promise alive too, so a reply dropped without an answer ends
        // here after 30 s and not as a broken promise.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            throw std::runtime_error("no answer to " + command);
        return future.get();
    }

    // The rejection text of a call that must fail.
    std::string error_of(const std::string& command, json args = json::object()) {
        auto answer = call(command, std::move(args));
        if (answer.ok)
            throw std::runtime_error(command + " succeeded");
        return answer.payload.is_string() ? answer.payload.get<std::string>() : answer.payload.dump();
    }

    std::unique_ptr<framework::App> app;
    std::mutex channel_mutex;
    std::vector<json> channel_messages;
};

} // namespace halvix::testing
