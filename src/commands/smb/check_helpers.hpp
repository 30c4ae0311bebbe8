// The SMB helpers that connectivity checks run in, kept from one check to the next: the library
// checks come every few seconds, and a round trip to a helper that waits costs far less than a new
// process with the SMB library loaded. A helper waits for its next check only once it has let go of
// the last one's connection, so every check connects anew: its probe, its login and its share are
// the server's answers of now, never a kept session's. A helper lost in a check (killed at its
// deadline, or gone) is not kept; the next check starts another.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/smb/helper_process.hpp"

namespace halvix::commands::smb {

class CheckHelpers {
public:
    explicit CheckHelpers(std::shared_ptr<SmbHelpers> helpers) : helpers_(std::move(helpers)) {}

    // The live helpers that these belong to.
    const std::shared_ptr<SmbHelpers>& helpers() const { return helpers_; }

    // A waiting helper, or a new one: each check has one of its own while it runs.
    std::expected<std::shared_ptr<HelperProcess>, std::string> take();

    // The helper of a check that ended, once no client uses it: it lets go of the check's
    // connection and waits for another check, or goes.
    void give_back(std::shared_ptr<HelperProcess> helper);

private:
    std::shared_ptr<SmbHelpers> helpers_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<HelperProcess>> waiting_;
};

} // namespace halvix::commands::smb
