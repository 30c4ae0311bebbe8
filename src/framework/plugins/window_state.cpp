// Window geometry follows GTK's configure and state events; the file is written shortly after
// the last change and when a window closes, so a killed process loses at most that moment.
#include "framework/plugins/window_state.hpp"

#include <fstream>
#include <sstream>

#include <gtk/gtk.h>

#include "framework/app.hpp"
#include "framework/logging.hpp"
#include "framework/plugins/atomic_file.hpp"
#include "framework/window.hpp"

namespace halvix::framework::plugins {

namespace {

constexpr unsigned save_delay_ms = 400;

// Context shared by one window's signal handlers. It holds its own copy of the label and a plain
// pointer to the plugin, which must outlive the window.
struct Tracked {
    WindowStatePlugin* plugin;
    std::string label;
    WindowState state;
};

// While maximised, only the flag changes and the size and position come from `previous`: an
// 800x600 window that is maximised is still stored as 800x600.
WindowState read_geometry(GtkWindow* window, bool maximized, const WindowState& previous) {
    WindowState state = previous;
    state.maximized = maximized;
    if (!maximized) { // a maximised window keeps the size it returns to
        gtk_window_get_size(window, &state.width, &state.height);
        gtk_window_get_position(window, &state.x, &state.y);
    }
    return state;
}

} // namespace

WindowStates parse_window_states(const std::string& text) {
    WindowStates states;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends in the empty result.
    json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_object())
        return states;
    for (const auto& [label, entry] : parsed.items()) {
        if (!entry.is_object())
            continue;
        auto number = [&](const char* key) -> std::optional<int> {
            auto it = entry.find(key);
            if (it == entry.end() || !it->is_number_integer())
                return std::nullopt;
            return it->get<int>();
        };
        auto width = number("width"), height = number("height"), x = number("x"), y = number("y");
        // Size is required and must be positive, while a missing position falls back to 0. A bad
        // entry is skipped alone, so the other windows are still restored.
        if (!width || !height || *width <= 0 || *height <= 0)
            continue;
        WindowState state{*width, *height, x.value_or(0), y.value_or(0), false};
        if (auto it = entry.find("maximized"); it != entry.end() && it->is_boolean())
            state.maximized = it->get<bool>();
        states[label] = state;
    }
    return states;
}

// The keys and integer values must stay in step with parse_window_states(), which drops an entry
// whose width or height it cannot find.
std::string serialize_window_states(const WindowStates& states) {
    json out = json::object();
    for (const auto& [label, s] : states)
        out[label] = {
            {"width", s.width}, {"height", s.height}, {"x", s.x}, {"y", s.y}, {"maximized", s.maximized}};
    return out.dump(2);
}

void WindowStatePlugin::on_built(App& app) {
    file_ = app.app_data_dir() / file_name_;
    std::ifstream in(file_);
    if (!in)
        return;
    std::ostringstream text;
    text << in.rdbuf();
    states_ = parse_window_states(text.str());
}

void WindowStatePlugin::on_window(App&, Window& window) {
    GtkWidget* widget = window.gtk_window();
    if (!widget)
        return;
    auto* tracked = new Tracked{this, window.label(), {}};
    {
        std::lock_guard lock(mutex_);
        if (auto it = states_.find(window.label()); it != states_.end()) {
            // Seeds the handlers' state, so a window that opens maximised still has its normal
            // size to save.
            tracked->state = it->second;
            // Size and position are set before maximising, so the window has a geometry to return
            // to.
            gtk_window_resize(GTK_WINDOW(widget), it->second.width, it->second.height);
            gtk_window_move(GTK_WINDOW(widget), it->second.x, it->second.y);
            if (it->second.maximized)
                gtk_window_maximize(GTK_WINDOW(widget));
        }
    }
    // One handler serves both signals, as their signatures agree. Before the widget has a
    // GdkWindow it counts as not maximised, and FALSE lets GTK go on handling the event.
    auto changed = +[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        auto* t = static_cast<Tracked*>(data);
        GdkWindow* gdk = gtk_widget_get_window(widget);
        bool maximized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED);
        t->state = read_geometry(GTK_WINDOW(widget), maximized, t->state);
        t->plugin->remember(t->label, t->state);
        return FALSE;
    };
    // Connected only after the block above has released `mutex_`; remember() locks it too, and the
    // mutex is not recursive.
    g_signal_connect(widget, "configure-event", G_CALLBACK(changed), tracked);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(changed), tracked);
    g_signal_connect(widget, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<Tracked*>(data)->plugin->save();
                         return FALSE;
                     }),
                     tracked);
    // Last use of `tracked`: the other handlers share it, so it is freed only when the window is
    // destroyed.
    g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* t = static_cast<Tracked*>(data);
                         t->plugin->save();
                         delete t;
                     }),
                     tracked);
}

// Each real change restarts the timer, so a drag leads to one write: changes at 0, 100 and 300 ms
// are saved at about 700 ms. Events that repeat the stored state leave the timer alone.
void WindowStatePlugin::remember(const std::string& label, const WindowState& state) {
    std::lock_guard lock(mutex_);
    if (states_[label] == state)
        return;
    states_[label] = state;
    if (pending_save_)
        g_source_remove(pending_save_);
    pending_save_ = g_timeout_add(
        save_delay_ms,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<WindowStatePlugin*>(data);
            {
                // The source ends with this callback, so its id is cleared lest remember() or
                // on_exit() remove a source that is gone. The lock is released before save(),
                // which takes it again.
                std::lock_guard lock(self->mutex_);
                self->pending_save_ = 0;
            }
            self->save();
            return G_SOURCE_REMOVE;
        },
        this);
}

// The text is built under the lock and written outside it, so slow storage does not block
// remember(). With no states, an existing file is left as it is.
void WindowStatePlugin::save() {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (states_.empty())
            return;
        text = serialize_window_states(states_);
    }
    std::error_code error;
    // The error is not checked here; if the folder is still missing, the write below fails and is
    // logged.
    std::filesystem::create_directories(file_.parent_path(), error);
    if (auto written = write_file_atomically(file_.string(), text); !written)
        log(Level::warn, "halvix", "WINDOW STATE | " + written.error());
}

// Removes the timer, whose callback holds `this`, then saves directly so that a change still
// waiting for its delay is not lost.
void WindowStatePlugin::on_exit(App&) {
    {
        std::lock_guard lock(mutex_);
        if (pending_save_)
            g_source_remove(pending_save_);
        pending_save_ = 0;
    }
    save();
}

} // namespace halvix::framework::plugins
