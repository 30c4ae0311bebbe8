// The SMB pool as a service of an io_context.
#include "commands/smb/smb_pool.hpp"

namespace halvix::commands::smb {

namespace {

constexpr int pool_threads = 8;
constexpr int short_lived_threads = 4;

} // namespace

SmbPool& SmbPool::of(boost::asio::io_context& io) {
    return boost::asio::use_service<SmbPool>(io);
}

SmbPool::SmbPool(boost::asio::execution_context& owner)
    : service(owner), threads_(pool_threads), short_lived_(short_lived_threads) {}

IoExecutor SmbPool::lane(const std::string& library_id) {
    std::lock_guard lock(mutex_);
    auto it = lanes_.find(library_id);
    // One strand for each library: its jobs run one after another, while those of different
    // libraries share the pool's threads in parallel.
    if (it == lanes_.end())
        it = lanes_.emplace(library_id, boost::asio::make_strand(threads_.get_executor())).first;
    return it->second;
}

std::uint64_t SmbPool::take_connect_turn(const std::string& library_id) {
    std::lock_guard lock(mutex_);
    return ++connect_turns_[library_id].taken;
}

std::optional<AppError> SmbPool::connect_turn_lost(const std::string& library_id, std::uint64_t turn,
                                                   const SmbCredentials& login) {
    std::lock_guard lock(mutex_);
    auto& turns = connect_turns_[library_id];
    // If turns 1 to 3 were taken when turn 1 failed, lost_through is 3: turns 2 and 3 get its
    // error without connecting, but only with the same login. Turn 4 connects anew.
    if (turn <= turns.lost_through && login == turns.lost_login)
        return turns.lost_error;
    return std::nullopt;
}

void SmbPool::lose_connect_turns(const std::string& library_id, const AppError& error,
                                 const SmbCredentials& login) {
    std::lock_guard lock(mutex_);
    auto& turns = connect_turns_[library_id];
    turns.lost_through = turns.taken;
    turns.lost_error = error;
    turns.lost_login = login;
}

void SmbPool::shutdown() {
    // The helpers go first, since a job waiting for an answer would hold up the joins. Both pools
    // are stopped before either is joined, so neither starts queued jobs meanwhile.
    helpers_->kill_all();
    threads_.stop();
    short_lived_.stop();
    threads_.join();
    short_lived_.join();
}

} // namespace halvix::commands::smb
