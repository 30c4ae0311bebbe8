// The application: built from services, shared states, a setup step and the command handler;
// owns the GTK application, the runtime, the windows and the event listeners.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acl.hpp"
#include "context.hpp"
#include "invocation.hpp"
#include "plugin.hpp"
#include "runtime.hpp"
#include "state.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;

namespace halvix::framework {

class Window;

// Answers whether it handled the invocation (it then replies, now or later).
using CommandHandler = std::function<bool(Invocation&)>;
using SetupStep = std::function<std::expected<void, std::string>(App&)>;
using SecondInstanceHandler =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;

// The environment variable that allows automation (WebDriver) and every test-only hook.
inline constexpr const char* automation_variable = "HALVIX_AUTOMATION";

class App {
public:
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Context& context() const { return context_; }
    StateStore& state() { return state_; }
    Runtime& runtime() { return *runtime_; }
    const AclTable& acl() const { return acl_; }
    bool automation() const { return automation_; }

    std::shared_ptr<Window> window(const std::string& label) const;
    std::vector<std::shared_ptr<Window>> windows() const;
    Window* window_for_view(void* web_view) const;

    template <class P> P* plugin() const {
        for (const auto& p : plugins_)
            if (auto* typed = dynamic_cast<P*>(p.get()))
                return typed;
        return nullptr;
    }

    // The per-user folders, named after the identifier.
    std::filesystem::path app_local_data_dir() const;
    std::filesystem::path app_data_dir() const;
    std::filesystem::path app_log_dir() const { return app_local_data_dir() / "logs"; }

    // Runs on the GTK main thread: at once when called there, else queued in order.
    static void run_on_main(std::function<void()> task);

    // Sends a named event to every listener in every window, or in one window.
    void emit(const std::string& event, const json& payload);
    void emit_to(const std::string& label, const std::string& event, const json& payload);
    std::uint64_t listen(const std::string& label, const std::string& event, Channel channel);
    void unlisten(const std::string& label, const std::string& event, std::uint64_t id);
    // A window's page was replaced (a reload): its listeners went with it.
    void forget_listeners(const std::string& label);

    // Routes one call: permission check, then the service's operation or the command handler.
    void invoke(Invocation invocation, const std::string& window_label, Origin origin);

    // Runs the event loop until the last window closes; returns the exit status. A request to end the
    // process (SIGTERM, SIGINT, SIGHUP: the session ending, a service manager) closes every window as its
    // close button does.
    int run(int argc, char** argv);
    void exit(int status);
    // Closes every window, each after its page has written what it put off; the loop ends with the last.
    void quit();

    std::shared_ptr<Window> create_window(const WindowConfig& config);

private:
    friend class Builder;
    App() = default;

    void on_command_line(const std::vector<std::string>& args, const std::string& cwd, bool remote);
    void on_ready();
    void setup_web_context();

    Context context_;
    std::unique_ptr<Runtime> runtime_;
    // Destroyed before the runtime, after its shutdown: what a state holds (servers, their
    // sockets and timers) is bound to the runtime's io_context and must go while that still exists.
    StateStore state_;
    AclTable acl_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::map<std::string, std::map<std::string, Operation>> operations_; // plugin -> operation
    CommandHandler command_handler_;
    SetupStep setup_;
    SecondInstanceHandler second_instance_;
    bool automation_ = false;
    bool ready_ = false;
    int exit_status_ = 0;

    GtkApplication* gtk_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::shared_ptr<Window>> windows_;

    struct Listener {
        std::uint64_t id;
        std::string window;
        std::string event;
        Channel channel;
    };
    mutable std::mutex listeners_mutex_;
    std::vector<Listener> listeners_;
    std::uint64_t next_listener_ = 1;
};

class Builder {
public:
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    template <class T> Builder& manage(std::shared_ptr<T> state) {
        app_->state_.manage(std::move(state));
        return *this;
    }
    Builder& setup(SetupStep step);
    Builder& invoke_handler(CommandHandler handler);
    // The single-instance service: without it every launch runs its own instance.
    Builder& single_instance(SecondInstanceHandler handler);

    std::expected<std::unique_ptr<App>, std::string> build(Context context);

private:
    std::unique_ptr<App> app_{new App()};
};

} // namespace halvix::framework
