// The SMB helpers that connectivity checks run in, kept from one check to the next: the library
// checks come every few seconds, and a round trip to a helper that waits costs far less than a new
// process with the SMB library loaded. A helper waits for its next check only once it has let go of
// the last one's connection, so every check connects anew: its probe, its login and its share are
// the server's answers of now, never a kept session's. A helper lost in a check (killed at its
// deadline, or gone) is not kept; the next check starts another.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/smb/helper_process.hpp"

namespace halvix::commands::smb {

// The SMB library keeps a little of every client it sets up (its log's name) for the life of its
// process, some 0.2 kB a check: a helper runs this many checks, some twenty minutes of one
// library's, and the next check starts another.
inline constexpr std::size_t checks_per_helper = 250;

class CheckHelpers {
public:
    explicit CheckHelpers(std::shared_ptr<SmbHelpers> helpers) : helpers_(std::move(helpers)) {}

    // The live helpers that these belong to.
    const std::shared_ptr<SmbHelpers>& helpers() const { return helpers_; }

    // A helper and how many checks it ran before.
    struct Helper {
        std::shared_ptr<HelperProcess> process;
        std::size_t checks_run = 0;
    };

    // A waiting helper, or a new one: each check has one of its own while it runs.
    std::expected<Helper, std::string> take();

    // The helper of a check that ended, once no client uses it: it lets go of the check's
    // connection and waits for another check, or goes (lost, or its checks run).
    void give_back(Helper helper);

private:
    std::shared_ptr<SmbHelpers> helpers_;
    std::mutex mutex_;
    std::vector<Helper> waiting_;
};

} // namespace halvix::commands::smb
