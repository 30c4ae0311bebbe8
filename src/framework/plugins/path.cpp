// Path operations.
#include "framework/plugins/path.hpp"

#include <filesystem>

#include "framework/app.hpp"
#include "framework/command_binding.hpp"

namespace halvix::framework::plugins {

namespace fs = std::filesystem;

// An absolute part discards what came before it: "/a", "/b" gives "/b". Normalizing works on the
// text alone, so "a/../b" becomes "b" without looking at the disk or at symbolic links.
std::string join_paths(const std::vector<std::string>& parts) {
    fs::path joined;
    for (const auto& part : parts)
        if (!part.empty())
            joined /= part;
    std::string out = joined.lexically_normal().string();
    // A trailing slash is dropped, except when the result is the root itself.
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out.empty() ? "." : out;
}

std::expected<std::string, std::string> path_dirname(const std::string& path) {
    std::string trimmed = path;
    // Without this, the parent of "/a/b/" would be "/a/b" instead of "/a".
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto parent = fs::path(trimmed).parent_path().string();
    // The root needs its own test because parent_path returns "/" for it. A bare name such as
    // "file" has an empty parent and is refused too.
    if (parent.empty() || trimmed == "/")
        return std::unexpected("path has no parent folder: " + path);
    return parent;
}

std::map<std::string, Operation> PathPlugin::operations() {
    using namespace binding;
    auto resolve = [](App& app, const std::string& directory) -> std::expected<std::string, std::string> {
        if (directory == "AppLocalData")
            return app.app_local_data_dir().string();
        if (directory == "AppData")
            return app.app_data_dir().string();
        return std::unexpected("unknown folder: " + directory);
    };
    return {{"resolve_directory", operation<Where::gui>(resolve, AppHandle{}, Arg<std::string>{"directory"})},
            {"join", operation<Where::gui>(join_paths, Arg<std::vector<std::string>>{"paths"})},
            {"dirname", operation<Where::gui>(path_dirname, Arg<std::string>{"path"})}};
}

} // namespace halvix::framework::plugins
