// The desktop portal's appearance setting, applied to GTK.
#include "framework/plugins/color_scheme.hpp"

#include <gtk/gtk.h>

#include "framework/logging.hpp"

namespace halvix::framework::plugins {

namespace {

constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* key = "color-scheme";

// Read answers a variant boxed once or twice depending on the portal's version.
std::optional<unsigned> unbox_scheme(GVariant* value) {
    // Takes over the caller's reference. Each round gets a new reference to the inner value before
    // dropping the outer one, so exactly one is held throughout. Null input or a value that is not
    // a uint32 gives an empty result.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    std::optional<unsigned> out;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        out = g_variant_get_uint32(value);
    if (value)
        g_variant_unref(value);
    return out;
}

void apply(std::optional<unsigned> portal_value) {
    // There are no default settings without a display, and then nothing is set.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", prefers_dark(portal_value), nullptr);
}

void on_setting_changed(GDBusProxy*, const char*, const char* signal, GVariant* parameters, gpointer) {
    if (g_strcmp0(signal, "SettingChanged") != 0)
        return;
    const char* space = nullptr;
    const char* name = nullptr;
    GVariant* value = nullptr;
    // The two "&s" strings point into `parameters` and must not be freed, while "v" hands over a
    // reference. That reference is released by unbox_scheme for our setting and by the last branch
    // for every other one.
    g_variant_get(parameters, "(&s&sv)", &space, &name, &value);
    if (g_strcmp0(space, appearance) == 0 && g_strcmp0(name, key) == 0)
        apply(unbox_scheme(value));
    else if (value)
        g_variant_unref(value);
}

// Finishes the Read call begun in on_ready. A failure, including a timeout, leaves GTK's
// preference untouched, whereas a reply of an unexpected type reaches apply as an empty value and
// turns the dark preference off.
void on_read(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
    if (!reply) {
        // No portal on this desktop: GTK's own theme decides.
        log(Level::debug, "dbus", std::string("COLOR SCHEME | Portal unavailable | ") + error->message);
        g_error_free(error);
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    apply(unbox_scheme(value));
}

} // namespace

bool prefers_dark(std::optional<unsigned> portal_value) {
    // An empty optional compares unequal to 1, so a missing value counts as not dark.
    return portal_value == 1u;
}

ColorSchemePlugin::~ColorSchemePlugin() {
    if (portal_)
        g_object_unref(portal_);
}

void ColorSchemePlugin::on_ready(App&) {
    GError* error = nullptr;
    // The flag keeps the construction of the proxy from starting the portal service. Failure here
    // is logged and leaves portal_ null, which the destructor checks for.
    portal_ = g_dbus_proxy_new_for_bus_sync(
        G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION, nullptr,
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", nullptr, &error);
    if (!portal_) {
        log(Level::warn, "dbus", std::string("COLOR SCHEME | No session bus | ") + error->message);
        g_error_free(error);
        return;
    }
    // Connected before the first read, so that a change arriving while the read is under way is
    // not missed.
    g_signal_connect(portal_, "g-signal", G_CALLBACK(on_setting_changed), nullptr);
    // Asynchronous, with a limit of 2000 ms, so a slow portal does not hold up startup; on_read
    // applies the answer.
    g_dbus_proxy_call(portal_, "Read", g_variant_new("(ss)", appearance, key), G_DBUS_CALL_FLAGS_NONE, 2000,
                      nullptr, on_read, nullptr);
}

} // namespace halvix::framework::plugins
