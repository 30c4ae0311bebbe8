// The download service: a URL into a file, with progress on a per-call channel. The file appears
// only when complete; the destination must lie inside the file scope.
#pragma once

#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

class DownloadPlugin : public Plugin {
public:
    std::string name() const override { return "download"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default", {"allow-download"}}};
    }
};

} // namespace halvix::framework::plugins
