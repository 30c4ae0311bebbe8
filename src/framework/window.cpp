// GTK window and WebKit view set-up, and the command bridge of script messages with reply.
#include "window.hpp"

#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app.hpp"
#include "bridge_script.hpp"
#include "logging.hpp"

namespace halvix::framework {

namespace {

constexpr const char* handler_name = "halvix";

// Before the window goes, the page writes the changes it has put off: the engine ends the page without
// running its timers. A page that does not answer in time does not keep the window open.
constexpr const char* write_pending_script =
    "const write = window.__HALVIX_WRITE_PENDING__; if (write) write(); return true;";
constexpr guint page_answer_bound_ms = 2000;

// Destroys the window once, on the page's answer or at the bound, whichever comes first.
struct CloseRequest {
    GtkWidget* window;
    bool done = false;

    static void finish(const std::shared_ptr<CloseRequest>& request) {
        if (std::exchange(request->done, true))
            return;
        gtk_widget_destroy(request->window);
        g_object_unref(request->window);
    }
};

using CloseHandle = std::shared_ptr<CloseRequest>;

void delete_handle(gpointer handle) {
    delete static_cast<CloseHandle*>(handle);
}

bool is_app_address(std::string_view uri) {
    std::string_view origin(app_origin);
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

// The main frame never leaves the application's origin: a page's own jumps are stopped by the
// engine, but loads that the UI process starts (a file dropped on the window) are not, and after
// one every command would be refused. Links to elsewhere go to the desktop's opener from the page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_app_address(uri))
        return FALSE;
    log(Level::warn, "halvix", std::string("WINDOW | Navigation refused | ") + (uri ? uri : ""));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The reply's text. Bytes go in it as Base64: the engine hands a reply over as a string or a JSON
// value, and a JSON list of numbers costs many times the bytes to build and to read.
std::string envelope(const Reply::Answer& answer) {
    json text = json::object();
    text["ok"] = answer.ok;
    text[answer.ok ? "value" : "error"] = answer.payload;
    if (answer.bytes) {
        gchar* encoded =
            g_base64_encode(reinterpret_cast<const guchar*>(answer.bytes->data()), answer.bytes->size());
        text["bytes"] = encoded;
        g_free(encoded);
    }
    return text.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

Window::Window(App& app, WindowConfig config, WebKitWebContext* context)
    : app_(app), config_(std::move(config)), context_(context) {}

Window::~Window() = default;

void Window::open() {
    auto* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, handler_name, nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::halvix", G_CALLBACK(on_script_message), this);
    auto* script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);

    view_ =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                     ucm, "is-controlled-by-automation", app_.automation(), nullptr));
    g_object_unref(ucm);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    auto* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, app_.automation());
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // A reload must end the old page: kept in the page cache it keeps its database connection and its
    // unfinished transactions, and the new page's database work waits on them.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // The pages are lists, grids and text that the engine paints fast enough on the CPU. Compositing them
    // in GL layers roughly doubles the web process's memory at start (tile and layer buffers, and the GL
    // driver's own heaps) and, without a GPU, keeps a core busy rasterising in software.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    window_ = gtk_application_window_new(GTK_APPLICATION(g_application_get_default()));
    gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config_.width, config_.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), config_.resizable);
    if (config_.min_width > 0 || config_.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = config_.min_width;
        hints.min_height = config_.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    // The close button (a close request to the window), window.close() from the page, and the end of an
    // automation session close the window, each after the page has written what it put off.
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](Window* self, WebKitWebView*) { self->close(); }),
                             this);

    // The entry document is the origin's root, so the page's router starts on "/".
    std::string url = std::string(app_origin) + "/" + (config_.url == "index.html" ? "" : config_.url);
    webkit_web_view_load_uri(view_, url.c_str());
    if (config_.visible) {
        gtk_widget_show_all(window_);
        if (config_.focus)
            gtk_window_present(GTK_WINDOW(window_));
    }
}

void Window::close() {
    if (!window_ || closing_)
        return;
    closing_ = true;
    auto request = std::make_shared<CloseRequest>(CloseRequest{GTK_WIDGET(g_object_ref(window_))});
    webkit_web_view_call_async_javascript_function(
        view_, write_pending_script, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer handle) {
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                                        result, &error))
                g_object_unref(value);
            if (error) {
                log(Level::warn, "halvix",
                    std::string("WINDOW | Pending changes not written | ") + error->message);
                g_error_free(error);
            }
            CloseRequest::finish(*static_cast<CloseHandle*>(handle));
            delete_handle(handle);
        },
        new CloseHandle(request));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, page_answer_bound_ms,
        +[](gpointer handle) -> gboolean {
            CloseRequest::finish(*static_cast<CloseHandle*>(handle));
            return G_SOURCE_REMOVE;
        },
        new CloseHandle(request), delete_handle);
}

gboolean Window::on_delete_event(GtkWidget*, GdkEvent*, void* self) {
    static_cast<Window*>(self)->close();
    return TRUE;
}

void Window::on_destroy(GtkWidget*, void* self) {
    auto* window = static_cast<Window*>(self);
    window->view_ = nullptr;
    window->window_ = nullptr;
}

void Window::on_load_changed(WebKitWebView*, int event, void* self_ptr) {
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto* self = static_cast<Window*>(self_ptr);
    ++self->document_;
    self->app_.forget_listeners(self->label());
}

bool Window::on_local_origin() const {
    if (!view_)
        return false;
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && is_app_address(uri);
}

void Window::eval(std::string script) {
    eval_in(std::nullopt, std::move(script));
}

void Window::eval_in(std::optional<std::uint64_t> document, std::string script) {
    auto self = shared_from_this();
    App::run_on_main([self, document, script = std::move(script)] {
        if (self->view_ && (!document || *document == self->document_))
            webkit_web_view_evaluate_javascript(self->view_, script.data(),
                                                static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
    });
}

void Window::send_to_channel(std::uint64_t document, std::uint64_t id, const std::string& payload_json) {
    eval_in(document, "window.__HALVIX_IPC__&&window.__HALVIX_IPC__.message(" + std::to_string(id) + "," +
                          payload_json + ")");
}

void Window::focus() {
    if (window_)
        gtk_window_present(GTK_WINDOW(window_));
}

void Window::on_script_message(WebKitUserContentManager*, void* value_ptr, void* reply_ptr, void* self_ptr) {
    auto* self = static_cast<Window*>(self_ptr);
    auto* value = static_cast<JSCValue*>(value_ptr);
    auto* script_reply = webkit_script_message_reply_ref(static_cast<WebKitScriptMessageReply*>(reply_ptr));
    auto* js_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));

    auto reply = std::make_shared<Reply>([script_reply, js_context](Reply::Answer answer) {
        App::run_on_main([script_reply, js_context, text = envelope(answer)] {
            JSCValue* value = jsc_value_new_string(js_context, text.c_str());
            webkit_script_message_reply_return_value(script_reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(script_reply);
            g_object_unref(js_context);
        });
    });

    // The page sends its message as JSON text, parsed here once; other callers (a driver's script, the
    // link rule) send an object, which the engine turns into JSON text first.
    json message;
    if (char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0)) {
        message = json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        reply->reject("invalid command message: expected an object with a text `cmd`");
        return;
    }
    json args = message.value("args", json::object());
    if (args.is_null())
        args = json::object();

    Invocation invocation;
    invocation.command = message["cmd"].get<std::string>();
    invocation.args = std::move(args);
    invocation.app = &self->app_;
    invocation.window = self->shared_from_this();
    invocation.reply = reply;
    std::weak_ptr<Window> weak = self->shared_from_this();
    invocation.open_channel = [weak, document = self->document_.load()](std::uint64_t id) {
        return Channel(id, [weak, id, document](const json& payload) {
            if (auto window = weak.lock(); window && window->document_ == document)
                window->send_to_channel(document, id,
                                        payload.dump(-1, ' ', false, json::error_handler_t::replace));
        });
    };
    if (!invocation.args.is_object()) {
        reply->reject("invalid args for command `" + invocation.command + "`: expected an object, got " +
                      std::string(invocation.args.type_name()));
        return;
    }
    self->app_.invoke(std::move(invocation), self->label(),
                      self->on_local_origin() ? Origin::local : Origin::remote);
}

} // namespace halvix::framework
