// Resolution of capabilities into the command table, and the permission check itself.
#include "acl.hpp"

#include <stdexcept>

namespace halvix::framework {

namespace {

// What one grant amounts to once its sets are expanded. The collect method only appends, so the
// members of a set add up here.
struct Resolved {
    std::vector<std::string> allow, deny;
    Scope scope;
};

void append(Scope& into, const Scope& from) {
    into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
    into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

class Catalogue {
public:
    // The catalogue stores pointers into the manifests, so it must not outlive them and their
    // permission lists must not change meanwhile.
    explicit Catalogue(const std::vector<Manifest>& manifests) {
        for (const auto& manifest : manifests) {
            // The permission "allow-listen" of the manifest "event" is stored as
            // "event:allow-listen"; an unnamed manifest adds no prefix.
            auto prefix = manifest.name.empty() ? std::string() : manifest.name + ":";
            for (const auto& permission : manifest.permissions)
                permissions_[prefix + permission.identifier] = &permission;
            for (const auto& [set, members] : manifest.sets) {
                std::vector<std::string> qualified;
                for (const auto& member : members)
                    qualified.push_back(prefix + member);
                sets_[prefix + set] = qualified;
            }
        }
    }

    void collect(const std::string& name, Resolved& out, int depth = 0) const {
        // The first call has depth 0, so nine levels are accepted. A set that contains itself ends
        // here with an exception instead of recursing without end.
        if (depth > 8)
            throw std::invalid_argument("permission set nests too deep: " + name);
        if (auto it = permissions_.find(name); it != permissions_.end()) {
            const Permission& p = *it->second;
            out.allow.insert(out.allow.end(), p.allow.begin(), p.allow.end());
            out.deny.insert(out.deny.end(), p.deny.begin(), p.deny.end());
            append(out.scope, p.scope);
            return;
        }
        if (auto it = sets_.find(name); it != sets_.end()) {
            for (const auto& member : it->second)
                collect(member, out, depth + 1);
            return;
        }
        throw std::invalid_argument("unknown permission: " + name);
    }

private:
    std::map<std::string, const Permission*> permissions_;
    std::map<std::string, std::vector<std::string>> sets_;
};

} // namespace

AclTable AclTable::resolve(const std::vector<Manifest>& manifests,
                           const std::vector<Capability>& capabilities) {
    Catalogue catalogue(manifests);
    AclTable table;
    for (const auto& capability : capabilities) {
        for (const auto& grant : capability.grants) {
            // Starts empty for each grant, so the scope of one grant does not spread to the
            // commands of another.
            Resolved resolved;
            catalogue.collect(grant.permission, resolved);
            // Merged before the table is filled, so every command a set allows carries the scopes
            // of all the set's members plus the grant's own.
            append(resolved.scope, grant.scope);
            for (const auto& window : capability.windows) {
                for (const auto& command : resolved.allow)
                    table.commands_[command].push_back(
                        {window, capability.local_origin_only, resolved.scope});
                // A denial keeps only the window, so it holds for both origins and also against
                // grants from other capabilities.
                for (const auto& command : resolved.deny)
                    table.denied_[command].push_back(window);
            }
        }
    }
    return table;
}

bool AclTable::allows(const std::string& command, const std::string& window, Origin origin) const {
    // A grant whose scope is empty still counts, since scopes returns a pointer to it.
    return !scopes(command, window, origin).empty();
}

// The pointers lead into this table and are valid only while it exists and its grants stay
// unchanged.
std::vector<const Scope*> AclTable::scopes(const std::string& command, const std::string& window,
                                           Origin origin) const {
    std::vector<const Scope*> out;
    // Denials are looked up first, so a single one outweighs any number of grants.
    if (auto denied = denied_.find(command); denied != denied_.end())
        for (const auto& w : denied->second)
            if (w == window)
                return out;
    auto it = commands_.find(command);
    if (it == commands_.end())
        return out;
    // A local caller passes with either kind of grant; a remote one needs a grant with
    // local_origin_only off.
    for (const auto& grant : it->second)
        if (grant.window == window && (origin == Origin::local || !grant.local_origin_only))
            out.push_back(&grant.scope);
    return out;
}

const Scope& AclTable::global_scope(const std::string& manifest) const {
    // Static, so the reference returned for an unknown manifest stays valid.
    static const Scope empty;
    auto it = global_.find(manifest);
    return it == global_.end() ? empty : it->second;
}

std::string acl_refusal(const std::string& command) {
    return "Command " + command + " not allowed by ACL";
}
std::string not_found_refusal(const std::string& command) {
    return "Command " + command + " not found";
}

} // namespace halvix::framework
