// Scope matching: paths are compared after lexical normalisation, URLs after parsing, so that
// "..", doubled separators or user-info tricks cannot make a text look like a granted one.
#include "framework/plugins/scope.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

#include "framework/app.hpp"
#include "framework/window.hpp"

namespace halvix::framework::plugins {

namespace {

// `path` makes "*" and "?" stop at "/"; "**" crosses it either way.
bool glob(std::string_view p, std::string_view t, bool path) {
    while (!p.empty()) {
        // Must be tested before the single "*", or the pair would be read as two stars that each
        // stop at "/".
        if (p.starts_with("**")) {
            auto rest = p.substr(2);
            for (std::size_t i = 0; i <= t.size(); ++i)
                if (glob(rest, t.substr(i), path))
                    return true;
            return false;
        }
        if (p[0] == '*') {
            auto rest = p.substr(1);
            for (std::size_t i = 0; i <= t.size(); ++i) {
                if (glob(rest, t.substr(i), path))
                    return true;
                if (i < t.size() && path && t[i] == '/')
                    break;
            }
            return false;
        }
        if (t.empty())
            return false;
        if (p[0] == '?' ? (path && t[0] == '/') : p[0] != t[0])
            return false;
        p.remove_prefix(1);
        t.remove_prefix(1);
    }
    return t.empty();
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter keeps bytes above 0x7f from reaching std::tolower as negative
    // values, which is undefined behaviour.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

struct ParsedUrl {
    std::string scheme, host, port, rest; // rest: path and query
};

std::optional<ParsedUrl> parse_url(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    std::string text(url);
    // The flag admits schemes that curl itself cannot transfer. A text without a scheme still
    // fails, since no flag asks curl to guess one.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    ParsedUrl out;
    // An absent part leaves `into` empty and does not fail the parse; curl allocates `value`, so
    // it goes back through curl_free.
    auto part = [&](CURLUPart which, std::string& into, unsigned flags = 0) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, flags) == CURLUE_OK && value)
            into = value;
        curl_free(value);
    };
    part(CURLUPART_SCHEME, out.scheme);
    part(CURLUPART_HOST, out.host);
    part(CURLUPART_PORT, out.port, CURLU_DEFAULT_PORT);
    part(CURLUPART_PATH, out.rest);
    std::string query;
    part(CURLUPART_QUERY, query);
    if (!query.empty())
        out.rest += "?" + query;
    out.scheme = lower(out.scheme);
    out.host = lower(out.host);
    return out;
}

} // namespace

std::optional<std::string> normalize_path(std::string_view path) {
    if (!path.starts_with('/'))
        return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    // Keeps a stack of components: "/a//b/../c" pushes "a" and "b", drops "b" at "..", then pushes
    // "c" and gives "/a/c". A ".." at the root is ignored, and an empty stack yields "/".
    while (i < path.size()) {
        auto next = path.find('/', i);
        if (next == std::string_view::npos)
            next = path.size();
        auto part = path.substr(i, next - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = next + 1;
    }
    std::string out;
    for (auto part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

bool path_pattern_matches(std::string_view pattern, std::string_view path,
                          const std::map<std::string, std::string>& variables) {
    for (const auto& [name, value] : variables) {
        if (!pattern.starts_with(name))
            continue;
        auto rest = pattern.substr(name.size());
        if (!rest.empty() && rest[0] != '/')
            continue; // "$APPLOCALDATAX" is another name
        if (!path.starts_with(value))
            return false;
        // The value has to end on a component boundary, so "/d/app" does not match
        // "/d/application".
        auto tail = path.substr(value.size());
        if (!tail.empty() && tail[0] != '/' && value != "/")
            return false;
        return glob(rest, tail, true);
    }
    if (pattern.starts_with('$'))
        return false; // an unknown variable grants nothing
    return glob(pattern, path, true);
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
    auto separator = pattern.find("://");
    if (separator == std::string_view::npos) {
        // The scheme compares without case, the text from the colon on with case, and "*" crosses
        // "/": "mailto:*" matches "MAILTO:someone".
        auto pattern_colon = pattern.find(':'), url_colon = url.find(':');
        if (pattern_colon == std::string_view::npos || url_colon == std::string_view::npos)
            return false;
        return glob(lower(pattern.substr(0, pattern_colon)), lower(url.substr(0, url_colon)), false) &&
               glob(pattern.substr(pattern_colon), url.substr(url_colon), false);
    }
    auto parsed = parse_url(url);
    if (!parsed)
        return false;
    auto scheme = lower(pattern.substr(0, separator));
    auto authority = pattern.substr(separator + 3);
    auto slash = authority.find('/');
    std::string_view path = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    std::string_view port;
    // The last colon starts a port unless the authority ends in "]": "[::1]" is all host, while
    // "[::1]:80" splits into "[::1]" and "80".
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.back() != ']') {
        port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    return glob(scheme, parsed->scheme, false) && glob(lower(authority), parsed->host, false) &&
           (port.empty() || glob(port, parsed->port, false)) &&
           (path.empty() || glob(path, parsed->rest, false));
}

std::map<std::string, std::string> path_variables(const App& app) {
    return {{"$APPLOCALDATA", normalize_path(app.app_local_data_dir().string()).value_or("")},
            {"$APPDATA", normalize_path(app.app_data_dir().string()).value_or("")}};
}

// The result borrows its pointers, `global` included, so the scopes must outlive its use. Without
// an app only `global` applies.
std::vector<const Scope*> call_scopes(const Invocation& invocation, const Scope& global) {
    std::vector<const Scope*> out;
    if (invocation.app) {
        // Only calls that passed the permission check arrive here, and every grant is for the
        // application's own origin.
        std::string label = invocation.window ? invocation.window->label() : "";
        out = invocation.app->acl().scopes(invocation.command, label, Origin::local);
    }
    out.push_back(&global);
    return out;
}

void GrantedFolders::add(std::string folder) {
    std::lock_guard lock(mutex_);
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
        folders_.push_back(std::move(folder));
}

void GrantedFolders::add_file(std::string file) {
    std::lock_guard lock(mutex_);
    if (std::find(files_.begin(), files_.end(), file) == files_.end())
        files_.push_back(std::move(file));
}

bool GrantedFolders::covers(std::string_view path) const {
    std::lock_guard lock(mutex_);
    if (std::find(files_.begin(), files_.end(), path) != files_.end())
        return true;
    // The character after the folder must be "/", so "/music" covers "/music/a" but not
    // "/musical"; "/" is exempt because it already ends in the separator.
    for (const auto& folder : folders_)
        if (path.starts_with(folder) &&
            (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/"))
            return true;
    return false;
}

} // namespace halvix::framework::plugins
