// Path operations.
#include "framework/plugins/path.hpp"

#include <filesystem>

#include "framework/app.hpp"
#include "framework/args.hpp"

namespace halvix::framework::plugins {

namespace fs = std::filesystem;

std::string join_paths(const std::vector<std::string>& parts) {
    fs::path joined;
    for (const auto& part : parts)
        if (!part.empty())
            joined /= part;
    std::string out = joined.lexically_normal().string();
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out.empty() ? "." : out;
}

std::expected<std::string, std::string> path_dirname(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto parent = fs::path(trimmed).parent_path().string();
    if (parent.empty() || trimmed == "/")
        return std::unexpected("path has no parent folder: " + path);
    return parent;
}

std::map<std::string, Operation> PathPlugin::operations() {
    auto resolve = [](Invocation& inv) {
        auto directory = ArgReader(inv).required<std::string>("directory");
        if (!directory)
            return inv.reply->reject(directory.error());
        if (*directory == "AppLocalData")
            return inv.reply->resolve(inv.app->app_local_data_dir().string());
        if (*directory == "AppData")
            return inv.reply->resolve(inv.app->app_data_dir().string());
        inv.reply->reject("unknown folder: " + *directory);
    };
    auto join = [](Invocation& inv) {
        auto parts = ArgReader(inv).required<std::vector<std::string>>("paths");
        if (!parts)
            return inv.reply->reject(parts.error());
        inv.reply->resolve(join_paths(*parts));
    };
    auto dirname = [](Invocation& inv) {
        auto path = ArgReader(inv).required<std::string>("path");
        if (!path)
            return inv.reply->reject(path.error());
        auto parent = path_dirname(*path);
        if (!parent)
            return inv.reply->reject(parent.error());
        inv.reply->resolve(*parent);
    };
    return {{"resolve_directory", {Mode::sync, resolve}},
            {"join", {Mode::sync, join}},
            {"dirname", {Mode::sync, dirname}}};
}

} // namespace halvix::framework::plugins
