// Scope matching shared by the scoped services: lexical path normalisation, glob patterns over
// paths and URLs, and the scopes that apply to one call (its grants plus the service's own).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.hpp"
#include "framework/invocation.hpp"

namespace halvix::framework {
class App;
}

namespace halvix::framework::plugins {

// Resolves "." and ".." and repeated separators without touching the disk; a relative path has no
// normal form here (nullopt), since only absolute paths are ever granted.
std::optional<std::string> normalize_path(std::string_view path);

// "**" matches across "/", "*" and "?" within one path component. A pattern may begin with one of
// `variables` ("$APPLOCALDATA"), whose value is taken literally, never as a pattern.
bool path_pattern_matches(std::string_view pattern, std::string_view normalized_path,
                          const std::map<std::string, std::string>& variables);

// URL patterns: "scheme://host[:port][path]" compares each part of the parsed URL ("*" matches any
// text, an absent port or path matches any); a pattern without "//" ("mailto:*") matches the whole
// URL text. Hosts and schemes compare without case.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// The variables that path patterns may begin with, for this application.
std::map<std::string, std::string> path_variables(const App& app);

// The scopes of one call: those of the grants that let the caller run it, then the service's own.
std::vector<const Scope*> call_scopes(const Invocation& invocation, const Scope& global);

// Allowed when an allow entry matches and no deny entry does; entries are objects with `key`.
template <class Match>
bool scope_allows(const std::vector<const Scope*>& scopes, const char* key, Match&& match) {
    auto any = [&](const std::vector<json>& entries) {
        for (const auto& entry : entries)
            if (entry.is_object() && entry.contains(key) && entry[key].is_string() &&
                match(entry[key].template get<std::string>()))
                return true;
        return false;
    };
    bool allowed = false;
    for (const Scope* scope : scopes) {
        if (any(scope->deny))
            return false;
        allowed = allowed || any(scope->allow);
    }
    return allowed;
}

// Folders granted while the process runs, each with everything below it, and single files (a file
// the user picked grants nothing beside it). Thread-safe.
class GrantedFolders {
public:
    void add(std::string normalized_folder);
    void add_file(std::string normalized_file);
    bool covers(std::string_view normalized_path) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> folders_;
    std::vector<std::string> files_;
};

} // namespace halvix::framework::plugins
