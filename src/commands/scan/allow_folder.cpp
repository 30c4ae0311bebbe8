// The grant lives in the file-access service; nothing is stored, so it ends with the process.
#include "commands/scan/allow_folder.hpp"

#include "framework/plugins/fs.hpp"

namespace halvix::commands::scan {

Outcome<> allow_folder(framework::App& app, const std::string& path) {
    auto* files = app.plugin<framework::plugins::FsPlugin>();
    if (!files)
        return fail("the file-access service is not running");
    if (auto allowed = files->allow_directory(path); !allowed)
        return fail(allowed.error());
    return {};
}

} // namespace halvix::commands::scan
