// The file-access service: exists, mkdir, read and write (bytes or text), remove, every path
// checked against the file scope and the folders granted while the process runs.
#pragma once

#include <expected>
#include <map>
#include <string>

#include "framework/acl.hpp"
#include "framework/plugin.hpp"
#include "framework/plugins/scope.hpp"

namespace halvix::framework::plugins {

class FsPlugin : public Plugin {
public:
    // `global` applies to every operation, beside the scopes the capability grants.
    explicit FsPlugin(Scope global) : global_(std::move(global)) {}

    std::string name() const override { return "fs"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override;
    void on_built(App& app) override;

    // Grants `folder` and everything below it for the rest of the process.
    std::expected<void, std::string> allow_directory(const std::string& folder);
    // Grants that one file for the rest of the process.
    std::expected<void, std::string> allow_file(const std::string& file);

    // The normalised path when the call that carries `path` may touch it (with no call: the
    // service's own scope and the granted folders only); the refusal text otherwise. Callers use
    // the normalised path, so "link/.." cannot step out through a link the check never saw.
    std::expected<std::string, std::string> check(const Invocation* invocation,
                                                  const std::string& path) const;

private:
    Scope global_;
    std::map<std::string, std::string> variables_;
    GrantedFolders granted_;
};

// The refusal of a path outside the file scope.
inline std::string forbidden_path(const std::string& path) {
    return "forbidden path: " + path;
}

// Creates the application's local-data folder for its owner only, and tightens an existing one.
std::expected<void, std::string> prepare_private_folder(const std::string& folder);

} // namespace halvix::framework::plugins
