// One web-view window: a GTK window holding a WebKit view on the application's origin, with the
// command bridge (script messages with reply) and script evaluation for channels and events.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "context.hpp"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace halvix::framework {

class App;

class Window : public std::enable_shared_from_this<Window> {
public:
    Window(App& app, WindowConfig config, WebKitWebContext* context);
    ~Window();

    const std::string& label() const { return config_.label; }
    App& app() const { return app_; }
    GtkWidget* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }
    bool alive() const { return view_ != nullptr; }

    // The web view's page is on the application's own origin.
    bool on_local_origin() const;
    // Evaluates script in the page; safe from any thread.
    void eval(std::string script);
    // Sends a message to a channel of the page that `document` counted; dropped once another page
    // has replaced it. Safe from any thread.
    void send_to_channel(std::uint64_t document, std::uint64_t id, const std::string& payload_json);
    void focus();
    // Closes the window once the page has written what it put off, or at a bound when it does not answer;
    // a second call while closing does nothing. On the main thread.
    void close();

    // Builds the GTK window and loads its page; on the main thread.
    void open();

private:
    static void on_script_message(WebKitUserContentManager*, void* value, void* reply, void* self);
    static int on_delete_event(GtkWidget*, GdkEvent*, void* self);
    static void on_destroy(GtkWidget*, void* self);
    static void on_load_changed(WebKitWebView*, int event, void* self);
    void eval_in(std::optional<std::uint64_t> document, std::string script);

    App& app_;
    WindowConfig config_;
    WebKitWebContext* context_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // Counts the documents the view has committed. A page's channel ids start again at 1 in the
    // next document, so a channel opened by an earlier one must not reach it.
    std::atomic<std::uint64_t> document_{0};
    bool closing_ = false;
};

// The origin the embedded page is served from.
inline constexpr const char* app_scheme = "app";
inline constexpr const char* app_origin = "app://localhost";

} // namespace halvix::framework
