// Calls a service operation of a built application and waits for its answer, optionally with the
// request body of a binary call. Also gives the test binary its own data folders.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>

#include "framework/app.hpp"

namespace halvix::testing {

inline framework::Reply::Answer call_service(framework::App& app, const std::string& command,
                                             framework::json args,
                                             std::optional<std::string> body = std::nullopt,
                                             const std::string& window = "main") {
    auto answer = std::make_shared<std::promise<framework::Reply::Answer>>();
    auto future = answer->get_future();
    framework::Invocation invocation;
    invocation.command = command;
    invocation.args = std::move(args);
    invocation.app = &app;
    if (body)
        invocation.body = std::make_shared<const std::string>(std::move(*body));
    invocation.reply = std::make_shared<framework::Reply>(
        [answer](framework::Reply::Answer a) { answer->set_value(std::move(a)); });
    invocation.open_channel = [](std::uint64_t id) {
        return framework::Channel(id, [](const framework::json&) {});
    };
    app.invoke(std::move(invocation), window, framework::Origin::local);
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        throw std::runtime_error("no answer to " + command);
    return future.get();
}

inline std::string text_of(const framework::Reply::Answer& answer) {
    return answer.payload.is_string() ? answer.payload.get<std::string>() : answer.payload.dump();
}

// The per-user folders of every application built in this test binary lie in one temporary
// folder; GLib reads the variables once, before any test runs.
inline const std::filesystem::path& test_home() {
    static const std::filesystem::path home = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvix-native-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        setenv("XDG_DATA_HOME", (std::filesystem::path(pattern) / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (std::filesystem::path(pattern) / "config").c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return home;
}

} // namespace halvix::testing
