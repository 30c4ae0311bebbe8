// Request handling of the application's scheme.
#include "scheme.hpp"

#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app.hpp"
#include "assets.hpp"
#include "logging.hpp"
#include "window.hpp"

namespace halvix::framework {

namespace {

// Answers requests on the application's scheme: a path under this prefix becomes a command
// invocation, another is looked up among the assets. on_request picks the branch. serve_ipc builds
// the invocation from the query and the body, and its reply callback goes back to the main thread
// to write the answer through finish. The request is kept referenced in between, since a command
// may answer after the handler has returned.
constexpr std::string_view ipc_prefix = "/__ipc/";
constexpr const char* value_with_bytes_type = "application/x-halvix-value-and-bytes";

// The body goes out as the parts given, one after the other, none of them copied.
void finish(WebKitURISchemeRequest* request, int status, const char* content_type,
            std::vector<std::string> parts) {
    GInputStream* stream = g_memory_input_stream_new();
    gint64 length = 0;
    for (auto& part : parts) {
        // Each part moves into a heap string that its GBytes deletes with the last reference,
        // because the stream can still be read after this function returns.
        auto* holder = new std::string(std::move(part));
        GBytes* bytes = g_bytes_new_with_free_func(
            holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
        length += static_cast<gint64>(g_bytes_get_size(bytes));
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
        g_bytes_unref(bytes);
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_set_content_type(headers, content_type, nullptr);
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void finish(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body) {
    std::vector<std::string> parts;
    parts.push_back(std::move(body));
    finish(request, status, content_type, std::move(parts));
}

std::string dump(const json& value) {
    // Invalid UTF-8 becomes a replacement character; the default handler would throw, here inside
    // a main-thread callback.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A value beside bytes: the length of the value's JSON text (four bytes, little-endian), the text, and
// the bytes.
void finish_with_bytes(WebKitURISchemeRequest* request, const json& value, std::string bytes) {
    std::string text = dump(value);
    std::string prefix(4, '\0');
    // Lowest byte first: a text of 300 bytes (0x012c) gives 2c 01 00 00.
    for (std::size_t i = 0; i < 4; ++i)
        prefix[i] = static_cast<char>((text.size() >> (8 * i)) & 0xff);
    std::vector<std::string> parts;
    parts.push_back(std::move(prefix) + text);
    // The bytes stay a part of their own, so a large payload is not copied behind the text.
    parts.push_back(std::move(bytes));
    finish(request, 200, value_with_bytes_type, std::move(parts));
}

std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    // The stream is owned here, hence the unref below; a request without a body has none and
    // yields an empty string.
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream)
        return body;
    char buffer[1 << 16];
    gssize n;
    while ((n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0)
        body.append(buffer, static_cast<std::size_t>(n));
    g_object_unref(stream);
    return body;
}

std::string query_value(const char* uri, const char* key) {
    // The query stays percent-encoded until it is split, so an escaped ampersand (%26) inside a
    // value is not taken for a separator.
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
    if (!parsed)
        return {};
    std::string value;
    if (const char* query = g_uri_get_query(parsed)) {
        // Names and values are decoded here, after the split; without the form flag a plus sign
        // stays a plus.
        GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
        if (params) {
            if (auto* found = static_cast<const char*>(g_hash_table_lookup(params, key)))
                value = found;
            g_hash_table_unref(params);
        }
    }
    g_uri_unref(parsed);
    return value;
}

// A caller is on the local origin when its view shows the embedded page and the request, where it
// says where it comes from, comes from that origin too.
Origin request_origin(WebKitURISchemeRequest* request, const Window* window) {
    // A request from a view that belongs to no window counts as remote.
    if (!window || !window->on_local_origin())
        return Origin::remote;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        if (const char* origin = soup_message_headers_get_one(headers, "Origin"))
            if (std::string_view(origin) != app_origin)
                return Origin::remote;
    return Origin::local;
}

void serve_ipc(App& app, WebKitURISchemeRequest* request, std::string command) {
    Window* window = app.window_for_view(webkit_uri_scheme_request_get_web_view(request));
    // Holds the request until the reply has written its answer. The callback drops this reference
    // on each run, so a request must be answered exactly once.
    g_object_ref(request);
    auto reply = std::make_shared<Reply>([request](Reply::Answer answer) {
        App::run_on_main([request, answer = std::move(answer)]() mutable {
            // A null payload beside bytes counts as no value, and the bytes go out bare, without
            // the length prefix. Without bytes, the payload is sent as JSON and `ok` picks 200 or
            // 400.
            if (answer.bytes && !answer.payload.is_null())
                finish_with_bytes(request, answer.payload, std::move(*answer.bytes));
            else if (answer.bytes)
                finish(request, 200, "application/octet-stream", std::move(*answer.bytes));
            else
                finish(request, answer.ok ? 200 : 400, "application/json", dump(answer.payload));
            g_object_unref(request);
        });
    });

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        reply->reject("binary commands are called with POST");
        return;
    }
    json args = json::object();
    // Missing or empty args leave the empty object. Malformed text does not throw but parses to a
    // discarded value, which fails the object check below just as a list such as [1] does.
    if (auto text = query_value(webkit_uri_scheme_request_get_uri(request), "args"); !text.empty())
        args = json::parse(text, nullptr, false);
    if (!args.is_object()) {
        reply->reject("invalid args for command `" + command + "`: expected a JSON object");
        return;
    }

    Invocation invocation;
    // Moved only after the checks, since the error text above still needs the name.
    invocation.command = std::move(command);
    invocation.args = std::move(args);
    invocation.app = &app;
    invocation.reply = reply;
    invocation.body = std::make_shared<std::string>(read_body(request));
    std::string label;
    if (window) {
        // Shared ownership keeps the window object alive while the command runs, even if it is
        // closed meanwhile.
        invocation.window = window->shared_from_this();
        label = window->label();
    }
    app.invoke(std::move(invocation), label, request_origin(request, window));
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& app = *static_cast<App*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.starts_with(ipc_prefix)) {
        // The rest of the path is the command's name, so /__ipc/a%3Ab calls `a:b`. A bad escape
        // gives null, passed on as an empty name.
        char* command = g_uri_unescape_string(path.c_str() + ipc_prefix.size(), nullptr);
        serve_ipc(app, request, command ? command : "");
        g_free(command);
        return;
    }
    auto asset = app.context().assets.serve(webkit_uri_scheme_request_get_uri(request));
    if (!asset) {
        finish(request, 404, "text/plain", "not found");
        return;
    }
    // The copy gives finish a null-terminated type and lives until the call ends.
    finish(request, 200, std::string(asset->mime).c_str(), std::move(asset->body));
}

} // namespace

void register_app_scheme(App& app, WebKitWebContext* context) {
    // The app is handed over as a bare pointer with no destroy callback, so it must outlive the
    // requests of this context.
    webkit_web_context_register_uri_scheme(context, app_scheme, on_request, &app, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    // Lets pages of other origins make CORS requests to the scheme, which the allow-origin header
    // set in finish answers.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
}

} // namespace halvix::framework
