// The page's HTTP service: the page has no network of its own (no CORS from LAN devices and
// outside services), so every request is made here, checked against the HTTP URL scope.
// fetch answers with the response head; the body is read, or dropped, by request id.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "framework/acl.hpp"
#include "framework/plugin.hpp"

namespace halvix::framework::plugins {

class HttpPlugin : public Plugin {
public:
    explicit HttpPlugin(Scope global = {}) : global_(std::move(global)) {}

    std::string name() const override { return "http"; }
    std::map<std::string, Operation> operations() override;
    std::map<std::string, std::vector<std::string>> permission_sets() const override {
        return {{"default",
                 {"allow-fetch", "allow-fetch-read-body", "allow-fetch-cancel", "allow-fetch-cancel-body"}}};
    }

    struct Request;

private:
    std::shared_ptr<Request> find(std::uint64_t rid);
    void forget(std::uint64_t rid);

    Scope global_;
    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Request>> requests_;
};

// The refusal of a URL outside the HTTP scope.
inline std::string url_not_allowed(const std::string& url) {
    return "url not allowed on the configured scope: " + url;
}

} // namespace halvix::framework::plugins
