// Window operations act on the calling window only.
#include "framework/plugins/window.hpp"

#include <gtk/gtk.h>

#include "framework/window.hpp"

namespace halvix::framework::plugins {

namespace {

Operation on_calling_window(void (*act)(GtkWidget*)) {
    return {Mode::sync, [act](Invocation& inv) {
                if (!inv.window || !inv.window->gtk_window())
                    return inv.reply->reject("the calling window is gone");
                // Answered before acting, because the action may take away the window whose page
                // is waiting for the reply.
                inv.reply->resolve(nullptr);
                act(inv.window->gtk_window());
            }};
}

} // namespace

std::map<std::string, Operation> WindowPlugin::operations() {
    // Hiding keeps the window alive; gtk_window_close goes through "delete-event", so handlers
    // connected there run first.
    return {{"hide", on_calling_window(gtk_widget_hide)},
            {"close", on_calling_window([](GtkWidget* window) { gtk_window_close(GTK_WINDOW(window)); })}};
}

} // namespace halvix::framework::plugins
