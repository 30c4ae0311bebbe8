// The permission set: manifests of permissions, the capabilities that grant them to windows on an
// origin, and the command table derived from both that is checked before any handler runs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvix::framework {

using json = nlohmann::ordered_json;

struct Scope {
    std::vector<json> allow;
    std::vector<json> deny;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> allow; // command names as the page calls them
    std::vector<std::string> deny;
    Scope scope;
};

// One manifest per service ("" for the application's own commands). Plugin permissions are
// referred to as "<manifest>:<identifier>", named sets too.
struct Manifest {
    std::string name;
    std::vector<Permission> permissions;
    std::map<std::string, std::vector<std::string>> sets;
};

struct CapabilityGrant {
    std::string permission; // "allow-folder", "fs:allow-read-file", "event:default"
    Scope scope;            // added to the permission's own scope
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows; // window labels
    bool local_origin_only = true;    // the application's own origin
    std::vector<CapabilityGrant> grants;
};

enum class Origin { local, remote };

// The run-time table: for each command, the grants that cover it.
class AclTable {
public:
    struct Grant {
        std::string window;
        bool local_origin_only;
        Scope scope;
    };

    // Throws std::invalid_argument for a grant that names an unknown permission or set.
    static AclTable resolve(const std::vector<Manifest>& manifests,
                            const std::vector<Capability>& capabilities);

    bool allows(const std::string& command, const std::string& window, Origin origin) const;
    // The scopes of the grants that let this caller run this command.
    std::vector<const Scope*> scopes(const std::string& command, const std::string& window,
                                     Origin origin) const;
    // The global scope a service's manifest declares for all its operations (e.g. "fs").
    const Scope& global_scope(const std::string& manifest) const;
    void set_global_scope(const std::string& manifest, Scope scope) { global_[manifest] = std::move(scope); }

    std::size_t size() const { return commands_.size(); }

private:
    std::map<std::string, std::vector<Grant>> commands_;
    std::map<std::string, std::vector<std::string>> denied_; // command -> windows
    std::map<std::string, Scope> global_;
};

std::string acl_refusal(const std::string& command);
std::string not_found_refusal(const std::string& command);

} // namespace halvix::framework
