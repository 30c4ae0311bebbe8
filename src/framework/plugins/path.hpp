// The path service: the application's per-user folders, and joining and splitting paths the way
// the native side reads them.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

class PathPlugin : public Plugin {
public:
    std::string name() const override { return "path"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default", {"allow-resolve-directory", "allow-join", "allow-dirname"}}};
    }
};

// Parts joined with "/" and normalised lexically; an absolute part starts over from itself.
std::string join_paths(const std::vector<std::string>& parts);
// The folder that holds `path`; fails for a path without one ("/", "", "name").
std::expected<std::string, std::string> path_dirname(const std::string& path);

} // namespace halvix::framework::plugins
