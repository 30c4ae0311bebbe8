// Taking and giving back the helpers of connectivity checks.
#include "commands/smb/check_helpers.hpp"

namespace halvix::commands::smb {

namespace {

// One library's checks run one after another; a run of them that overlaps a slow one (a server
// that stopped answering holds its check for the SMB client's time-out) needs one more. More
// checks at once than that start helpers that go when they end.
constexpr std::size_t kept_at_most = 2;

} // namespace

std::expected<CheckHelpers::Helper, std::string> CheckHelpers::take() {
    while (true) {
        Helper helper;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty())
                break;
            helper = std::move(waiting_.back());
            waiting_.pop_back();
        }
        if (helper.process->waiting())
            return helper;
        // Ended while it waited (killed from outside, or crashed): let go, and reaped, here.
    }
    auto started = helpers_->start();
    if (!started)
        return std::unexpected(std::move(started.error()));
    return Helper{std::move(*started)};
}

void CheckHelpers::give_back(Helper helper) {
    using smb_protocol::Op;
    using smb_protocol::Outcome;
    if (++helper.checks_run >= checks_per_helper)
        return;
    auto answer =
        helper.process->call(smb_protocol::Writer().op(Op::disconnect).take(), helpers_->settings().silence);
    if (!answer || answer->outcome != Outcome::ok || !answer->body.empty())
        return;
    std::lock_guard lock(mutex_);
    if (waiting_.size() < kept_at_most)
        waiting_.push_back(std::move(helper));
}

} // namespace halvix::commands::smb
