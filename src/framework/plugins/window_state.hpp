// The window-state service: each window's size, position and maximised flag, saved in
// ".window-state.json" in the application's data folder and restored when the window opens.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "framework/acl.hpp"
#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

struct WindowState {
    int width = 0, height = 0;
    int x = 0, y = 0;
    bool maximized = false;

    bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>; // by window label

// A damaged or foreign file restores nothing rather than failing the start.
WindowStates parse_window_states(const std::string& text);
std::string serialize_window_states(const WindowStates& states);

class WindowStatePlugin : public Plugin {
public:
    explicit WindowStatePlugin(std::string file_name = ".window-state.json")
        : file_name_(std::move(file_name)) {}

    std::string name() const override { return "window-state"; }
    std::map<std::string, Operation> operations() override { return {}; }
    void on_built(App& app) override;
    void on_window(App& app, Window& window) override;
    void on_exit(App& app) override;

    void remember(const std::string& label, const WindowState& state);
    void save();

private:
    std::string file_name_;
    std::filesystem::path file_;
    std::mutex mutex_;
    WindowStates states_;
    unsigned pending_save_ = 0; // a GLib source id
};

} // namespace halvix::framework::plugins
