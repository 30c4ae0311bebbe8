// Building the application, its event loop, and the routing of every call from the page.
#include "app.hpp"

#include <csignal>
#include <cstdlib>
#include <iostream>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "command_binding.hpp"
#include "logging.hpp"
#include "plugins/automation.hpp"
#include "scheme.hpp"
#include "window.hpp"

namespace halvix::framework {

namespace {

// Named events reach the page over channels that its listeners opened.
class EventPlugin : public Plugin {
public:
    std::string name() const override { return "event"; }
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default", {"allow-listen", "allow-unlisten"}}};
    }
    std::map<std::string, Operation> operations() override {
        using namespace binding;
        // A call that comes without a window gets the empty label.
        auto label = [](const Invocation& inv) { return inv.window ? inv.window->label() : std::string(); };
        return {
            {"listen", operation<Where::gui>(
                           [label](Invocation& inv, const std::string& event, const Channel& handler) {
                               // The number returned here is what the page later passes to
                               // unlisten as "eventId".
                               return inv.app->listen(label(inv), event, handler);
                           },
                           Call{}, Arg<std::string>{"event"}, ChannelArg{"handler"})},
            {"unlisten", operation<Where::gui>(
                             [label](Invocation& inv, const std::string& event, std::uint64_t id) {
                                 inv.app->unlisten(label(inv), event, id);
                                 return nullptr;
                             },
                             Call{}, Arg<std::string>{"event"}, Arg<std::uint64_t>{"eventId"})},
        };
    }
};

// Operation names may hold underscores, permission identifiers use hyphens: "read_file" gives
// "allow-read-file".
std::string operation_permission(const std::string& operation) {
    std::string id = "allow-" + operation;
    for (auto& c : id)
        if (c == '_')
            c = '-';
    return id;
}

// Each service's manifest: one allow and one deny permission per operation, plus its sets.
Manifest manifest_of(Plugin& plugin, const std::map<std::string, Operation>& operations) {
    Manifest manifest{plugin.name(), {}, plugin.permission_sets()};
    for (const auto& [operation, _] : operations) {
        // For the service "event" and the operation "listen" this gives "plugin:event|listen", the
        // form that App::invoke takes apart again.
        std::string command = "plugin:" + plugin.name() + "|" + operation;
        std::string allow = operation_permission(operation);
        manifest.permissions.push_back({allow, {command}, {}, {}});
        // Dropping the six characters of "allow-" turns "allow-listen" into "deny-listen".
        manifest.permissions.push_back({"deny-" + allow.substr(6), {}, {command}, {}});
    }
    return manifest;
}

// An operation that throws is a bug; the call is answered with it instead of ending the process.
void run_guarded(const std::function<void(Invocation&)>& run, Invocation& invocation) {
    // Copied before the body runs, so the answer in the catch does not depend on what the body
    // left of the invocation.
    auto reply = invocation.reply;
    try {
        run(invocation);
    } catch (const std::exception& e) {
        reply->reject(std::string("internal error: ") + e.what());
    }
}

struct MainTask {
    std::function<void()> task;
};

gboolean run_main_task(gpointer data) {
    auto* task = static_cast<MainTask*>(data);
    task->task();
    // The source runs once; removing it triggers the destroy callback that frees the task.
    return G_SOURCE_REMOVE;
}

} // namespace

// Services are told first, while the runtime and the GTK objects still exist. The runtime is then
// shut down before the members, and with them the states, are destroyed. Both GTK pointers may be
// null when the build failed early.
App::~App() {
    for (auto& plugin : plugins_)
        plugin->on_exit(*this);
    if (runtime_)
        runtime_->shutdown();
    if (web_context_)
        g_object_unref(web_context_);
    if (gtk_)
        g_object_unref(gtk_);
}

void App::run_on_main(std::function<void()> task) {
    // The task lives on the heap because it may run after this call has returned; GLib calls the
    // deleter in either case.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_main_task, new MainTask{std::move(task)},
                               [](gpointer data) { delete static_cast<MainTask*>(data); });
}

std::filesystem::path App::app_local_data_dir() const {
    return std::filesystem::path(g_get_user_data_dir()) / context_.config.identifier;
}

std::filesystem::path App::app_data_dir() const {
    return app_local_data_dir();
}

// Windows that are no longer alive stay in the map until a new one takes their label, so they are
// filtered out here and in windows().
std::shared_ptr<Window> App::window(const std::string& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() || !it->second->alive() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& [_, window] : windows_)
        if (window->alive())
            out.push_back(window);
    return out;
}

// The map keeps ownership of the window returned. Unlike window(), this lookup does not ask
// whether it is alive.
Window* App::window_for_view(void* web_view) const {
    for (const auto& [_, window] : windows_)
        if (window->web_view() == web_view)
            return window.get();
    return nullptr;
}

std::uint64_t App::listen(const std::string& label, const std::string& event, Channel channel) {
    std::lock_guard lock(listeners_mutex_);
    // Numbers start at 1 and are shared by all windows and events, so an id is not handed out
    // again after unlisten. The lock guards the counter as well as the list.
    std::uint64_t id = next_listener_++;
    listeners_.push_back({id, label, event, std::move(channel)});
    return id;
}

void App::unlisten(const std::string& label, const std::string& event, std::uint64_t id) {
    std::lock_guard lock(listeners_mutex_);
    // All three values must match, so an id that belongs to another window or event removes
    // nothing.
    std::erase_if(listeners_,
                  [&](const Listener& l) { return l.id == id && l.event == event && l.window == label; });
}

void App::forget_listeners(const std::string& label) {
    std::lock_guard lock(listeners_mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.window == label; });
}

void App::emit(const std::string& event, const json& payload) {
    // The empty label stands for every window.
    emit_to("", event, payload);
}

void App::emit_to(const std::string& label, const std::string& event, const json& payload) {
    // Matching listeners are copied under the lock and served after its release. The mutex is not
    // recursive, so a send that led back to listen or unlisten would otherwise block on it. A
    // listener removed in between can still receive this one event.
    std::vector<Listener> targets;
    {
        std::lock_guard lock(listeners_mutex_);
        for (const auto& l : listeners_)
            if (l.event == event && (label.empty() || l.window == label))
                targets.push_back(l);
    }
    for (const auto& l : targets)
        l.channel.send(json{{"event", event}, {"id", l.id}, {"payload", payload}});
}

void App::invoke(Invocation invocation, const std::string& window_label, Origin origin) {
    // A copy, so the refusal at the end can still name the command whatever the handler did with
    // the invocation.
    const std::string command = invocation.command;
    // Checked before any lookup, so a caller without a grant gets the same kind of refusal whether
    // or not the command exists.
    if (!acl_.allows(command, window_label, origin))
        return invocation.reply->reject(acl_refusal(command));

    if (command.starts_with("plugin:")) {
        auto bar = command.find('|');
        // In "plugin:event|listen" the bar is at index 12, so the five characters from index 7
        // give "event" and the rest after the bar gives "listen". A name without a bar is refused
        // below before the operation part is cut out.
        auto service = command.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
        auto plugin = operations_.find(service);
        if (bar == std::string::npos || plugin == operations_.end())
            return invocation.reply->reject(not_found_refusal(command));
        auto operation = plugin->second.find(command.substr(bar + 1));
        if (operation == plugin->second.end())
            return invocation.reply->reject(not_found_refusal(command));
        const Operation& op = operation->second;
        // A sync operation runs on the calling thread, and invoke returns only once its body has.
        if (op.mode == Mode::sync)
            return run_guarded(op.run, invocation);
        // The task may run after invoke has returned, so it takes ownership of the invocation and
        // its own copy of the function.
        auto shared = std::make_shared<Invocation>(std::move(invocation));
        runtime_->spawn([run = op.run, shared] { run_guarded(run, *shared); });
        return;
    }
    // A handler that returns true has taken over the answer. With no handler, or on false, the
    // call is answered here.
    auto reply = invocation.reply;
    if (!command_handler_ || !command_handler_(invocation))
        reply->reject(not_found_refusal(command));
}

std::shared_ptr<Window> App::create_window(const WindowConfig& config) {
    auto window = std::make_shared<Window>(*this, config, web_context_);
    // Entered in the map before it opens, so lookups by label or by view can already find it while
    // it is opening. A window that held the same label loses its place in the map.
    windows_[config.label] = window;
    window->open();
    // Services see the window only after open() has returned.
    for (auto& plugin : plugins_)
        plugin->on_window(*this, *window);
    return window;
}

void App::setup_web_context() {
    auto base = app_local_data_dir() / "webview";
    auto* manager =
        webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                        "base-cache-directory", (base / "cache").c_str(), nullptr);
    web_context_ =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
    // The web context holds its own reference to the manager, so the one from its creation is
    // given up.
    g_object_unref(manager);
    // The scheme has to be in place before the first window loads a page; on_ready creates windows
    // only after this function.
    register_app_scheme(*this, web_context_);

    if (automation_) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(
            web_context_, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                auto* app = static_cast<App*>(data);
                auto* info = webkit_application_info_new();
                webkit_application_info_set_name(info, app->context_.package.native_name.c_str());
                webkit_application_info_set_version(info, app->context_.package.major,
                                                    app->context_.package.minor, app->context_.package.patch);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                                     auto* app = static_cast<App*>(data);
                                     auto windows = app->windows();
                                     // The session is given the view of an existing window instead
                                     // of a new one. The map is sorted by label, so with several
                                     // windows it is the one whose label sorts first.
                                     return windows.empty() ? nullptr : windows.front()->web_view();
                                 }),
                                 app);
            }),
            this);
    }
}

void App::on_command_line(const std::vector<std::string>& args, const std::string& cwd, bool remote) {
    // Another launch passed its command line to this process. It goes to the handler only and
    // never starts the application a second time.
    if (remote) {
        if (second_instance_)
            second_instance_(*this, args, cwd);
        return;
    }
    if (ready_)
        return;
    on_ready();
}

void App::on_ready() {
    // Set before any window opens, so a further local command line returns early instead of
    // repeating the start.
    ready_ = true;
    if (const auto& icon = context_.icon; !icon.rgba.empty()) {
        // The pixbuf borrows the pixels without copying them, so the icon in context_ must stay
        // unchanged while the pixbuf is in use. Each pixel takes four bytes: a row of 32 pixels is
        // 128 bytes long.
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                     icon.width * 4, nullptr, nullptr);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }
    // The order matters: windows need the web context, services are told once the configured
    // windows exist, and the setup step comes last so it can rely on all of them.
    setup_web_context();
    for (const auto& config : context_.config.windows)
        create_window(config);
    for (auto& plugin : plugins_)
        plugin->on_ready(*this);
    if (setup_) {
        if (auto result = setup_(*this); !result) {
            std::cerr << "Failed to setup app: " << result.error() << std::endl;
            // This is App::exit, not the C function: it records the status and closes the windows,
            // and run then returns 1.
            exit(1);
        }
    }
}

void App::exit(int status) {
    exit_status_ = status;
    quit();
}

void App::quit() {
    // A copied list of shared pointers, so closing a window cannot disturb the loop or free the
    // window during its own call.
    auto open = windows();
    // With no window left, no closing would end the loop, so the application is told to quit
    // directly.
    if (open.empty())
        g_application_quit(G_APPLICATION(gtk_));
    for (auto& window : open)
        window->close();
}

int App::run(int argc, char** argv) {
    // The web view paints on the CPU (Window::open). Unless told otherwise the engine still probes the GPU
    // for its shared-buffer renderer as it starts, loading and setting up the GL driver (in software here)
    // before it launches the web process: a third of a second to most of a second ahead of the page's
    // start, for a renderer it never uses. A value the user set is kept.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // GLib calls these callbacks from the main loop rather than inside the signal handler, which
    // is why they may touch windows. Returning G_SOURCE_CONTINUE keeps them installed for a
    // repeated signal.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal,
            +[](gpointer app) -> gboolean {
                static_cast<App*>(app)->quit();
                return G_SOURCE_CONTINUE;
            },
            this);
    g_signal_connect(gtk_, "command-line",
                     G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer data) {
                         int argc = 0;
                         char** argv = g_application_command_line_get_arguments(line, &argc);
                         // The strings are copied before GLib's array is freed; the handlers work
                         // on the copies.
                         std::vector<std::string> args(argv, argv + argc);
                         g_strfreev(argv);
                         const char* cwd = g_application_command_line_get_cwd(line);
                         static_cast<App*>(data)->on_command_line(
                             args, cwd ? cwd : "", g_application_command_line_get_is_remote(line));
                         return 0;
                     }),
                     this);
    int status = g_application_run(G_APPLICATION(gtk_), argc, argv);
    // A status other than zero set through exit() wins over the one from GTK.
    return exit_status_ ? exit_status_ : status;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    app_->plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupStep step) {
    app_->setup_ = std::move(step);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    app_->command_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::single_instance(SecondInstanceHandler handler) {
    app_->second_instance_ = std::move(handler);
    return *this;
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(Context context) {
    auto& app = *app_;
    app.context_ = std::move(context);
    // Only the exact value "1" turns automation on; an unset variable or other text leaves it off.
    app.automation_ =
        std::getenv(automation_variable) && std::string_view(std::getenv(automation_variable)) == "1";
    // Placed first, so its hooks run ahead of those of the services added by the caller.
    app.plugins_.insert(app.plugins_.begin(), std::make_unique<EventPlugin>());
    if (app.automation_) {
        app.plugins_.push_back(std::make_unique<plugins::AutomationPlugin>());
        // Added to every capability before the permissions are resolved below; a later grant would
        // not reach the table.
        for (auto& capability : app.context_.capabilities)
            capability.grants.push_back({"automation:default", {}});
    }

    std::vector<Manifest> manifests{app.context_.own_permissions};
    for (auto& plugin : app.plugins_) {
        auto operations = plugin->operations();
        // The manifest is built from the operations before they are moved into the routing table
        // on the next line.
        manifests.push_back(manifest_of(*plugin, operations));
        if (!app.operations_.emplace(plugin->name(), std::move(operations)).second)
            return std::unexpected("service registered twice: " + plugin->name());
    }
    try {
        // An unknown permission or a set nested too deep throws here and becomes the error text of
        // the build.
        app.acl_ = AclTable::resolve(manifests, app.context_.capabilities);
    } catch (const std::invalid_argument& e) {
        return std::unexpected(std::string("permission set: ") + e.what());
    }

    auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    // Without a handler for later launches, each launch runs on its own instead of passing its
    // command line to the first.
    if (!app.second_instance_)
        flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    // Checked beforehand because gtk_application_new returns null for an invalid identifier.
    if (!g_application_id_is_valid(app.context_.config.identifier.c_str()))
        return std::unexpected("invalid application identifier: " + app.context_.config.identifier);
    app.gtk_ = gtk_application_new(app.context_.config.identifier.c_str(), flags);
    // Created before the on_built hooks, so services can already use it. Windows and the web
    // context do not exist until on_ready.
    app.runtime_ = std::make_unique<Runtime>();
    // A service that cannot start (a data folder that cannot be written) stops the build with its
    // reason, rather than as an uncaught exception.
    for (auto& plugin : app.plugins_) {
        try {
            plugin->on_built(app);
        } catch (const std::exception& e) {
            return std::unexpected("the " + plugin->name() + " service could not start: " + e.what());
        }
    }
    // The builder gives up its App here, so its methods must not be called again after a
    // successful build.
    return std::move(app_);
}

} // namespace halvix::framework
