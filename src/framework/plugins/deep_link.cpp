// Registration writes our own desktop entry and asks xdg-mime to make it the default handler; the
// commands run without a shell, and a scheme is checked to be a scheme before it reaches them.
#include "framework/plugins/deep_link.hpp"

#include <filesystem>

#include <glib.h>

#include "framework/app.hpp"
#include "framework/command_binding.hpp"
#include "framework/plugins/atomic_file.hpp"

namespace halvix::framework::plugins {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    // The ASCII function ignores the locale, so the result of a scheme comparison does not depend
    // on the user's language.
    for (auto& c : text)
        c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

// This one name is what register_all writes and passes to xdg-mime, and what is_registered
// compares the answer with, so all three must keep using it.
std::string entry_file_name(const App& app) {
    return app.context().package.native_name + "-url-handler.desktop";
}

// Runs a program with arguments; its standard output, or why it failed.
std::expected<std::string, std::string> run_program(const std::vector<std::string>& argv) {
    // The pointers borrow the strings in `argv`, which outlives the call. GLib wants a
    // null-terminated array of non-const pointers, hence the cast and the final null.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // Blocks until the program exits. A false result means it could not be run at all; a program
    // that ran and failed is found by the status check below, which reports its error output, or
    // its standard output when that is empty.
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                      &status, &error)) {
        std::string text = argv[0] + " could not run: " + error->message;
        g_error_free(error);
        return std::unexpected(text);
    }
    std::string output = out ? out : "", errors = err ? err : "";
    g_free(out);
    g_free(err);
    if (!g_spawn_check_wait_status(status, nullptr))
        return std::unexpected(argv[0] + " failed: " + (errors.empty() ? output : errors));
    return output;
}

std::string trim(std::string text) {
    while (!text.empty() && g_ascii_isspace(text.back()))
        text.pop_back();
    return text;
}

} // namespace

// Accepts a letter followed by letters, digits, "+", "-" or ".", so "web+app" passes while "1app"
// and "a;b" do not. A scheme that passes cannot contain the ";" or newline that would end its item
// in the desktop entry's MimeType list.
bool valid_scheme(const std::string& scheme) {
    if (scheme.empty() || !g_ascii_isalpha(scheme[0]))
        return false;
    for (char c : scheme)
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

std::vector<std::string> scheme_urls(const std::vector<std::string>& args,
                                     const std::vector<std::string>& schemes) {
    std::vector<std::string> urls;
    // Starts at 1 because the first argument is the program itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto colon = args[i].find(':');
        if (colon == std::string::npos)
            continue;
        // Only the text before the first colon is compared, ignoring case: "MyApp:open" matches a
        // configured "myapp". The URL itself is passed on unchanged.
        auto scheme = lower(args[i].substr(0, colon));
        for (const auto& s : schemes)
            if (lower(s) == scheme && valid_scheme(scheme))
                urls.push_back(args[i]);
    }
    return urls;
}

std::string desktop_exec(const std::string& program) {
    // Inside a quoted argument these four characters take a backslash; the value's own escaping
    // then doubles every backslash, and "%" is written "%%" as field codes start with it.
    std::string quoted = "\"";
    // The loop adds what goes before each character, and the character itself follows. A backslash
    // thus becomes four, "$" gets two backslashes in front, and "%" becomes "%%": /opt/a$b gives
    // "/opt/a\\$b" %u, with the field code outside the quotes.
    for (char c : program) {
        if (c == '\\')
            quoted += "\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted + " %u";
}

std::string desktop_entry(const std::string& name, const std::string& program,
                          const std::vector<std::string>& schemes) {
    // Each scheme ends with its own semicolon, so "a" and "b" give
    // "x-scheme-handler/a;x-scheme-handler/b;".
    std::string mime;
    for (const auto& s : schemes)
        mime += "x-scheme-handler/" + s + ";";
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + desktop_exec(program) +
           "\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
}

// Needs app_, which on_built sets. The steps run in order and stop at the first error; a failure
// in the xdg-mime loop leaves the entry file and the schemes already set in place.
std::expected<void, std::string> DeepLinkPlugin::register_all() {
    const auto& schemes = app_->context().config.deep_link_schemes;
    // All schemes are checked before anything is written, so one bad scheme leaves the desktop
    // unchanged.
    for (const auto& s : schemes)
        if (!valid_scheme(s))
            return std::unexpected("not a URL scheme: " + s);
    std::error_code error;
    // This link names the running executable by its full path, whatever the working directory or
    // the way it was started.
    auto program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected("cannot tell this program's path: " + error.message());
    auto folder = fs::path(g_get_user_data_dir()) / "applications";
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected("cannot create " + folder.string() + ": " + error.message());
    auto file = folder / entry_file_name(*app_);
    if (auto written = write_file_atomically(
            file.string(), desktop_entry(app_->context().config.product_name, program, schemes));
        !written)
        return written;
    // Comes after the entry is written, because xdg-mime is given that file's name as the handler.
    for (const auto& s : schemes)
        if (auto set = run_program({"xdg-mime", "default", entry_file_name(*app_), "x-scheme-handler/" + s});
            !set)
            return std::unexpected(set.error());
    return {};
}

// All matching URLs of one launch go out in a single event, in argument order. Like register_all,
// it needs on_built to have run.
void DeepLinkPlugin::handle_args(const std::vector<std::string>& args) {
    auto urls = scheme_urls(args, app_->context().config.deep_link_schemes);
    if (!urls.empty())
        app_->emit(deep_link_event, urls);
}

std::map<std::string, Operation> DeepLinkPlugin::operations() {
    using namespace binding;
    auto is_registered = [](App& app, const std::string& scheme) -> std::expected<bool, std::string> {
        if (!valid_scheme(scheme))
            return std::unexpected("not a URL scheme: " + scheme);
        auto handler = run_program({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme});
        if (!handler)
            return std::unexpected(handler.error());
        // xdg-mime ends its answer with a newline, which would spoil the comparison. With no
        // handler set the output is empty and the result is false.
        return trim(*handler) == entry_file_name(app);
    };
    // Runs on the blocking pool because run_program waits for xdg-mime to exit.
    return {{"is_registered",
             operation<Where::blocking>(is_registered, AppHandle{}, Arg<std::string>{"protocol"})}};
}

} // namespace halvix::framework::plugins
