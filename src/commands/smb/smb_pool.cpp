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
    if (it == lanes_.end())
        it = lanes_.emplace(library_id, boost::asio::make_strand(threads_.get_executor())).first;
    return it->second;
}

void SmbPool::shutdown() {
    helpers_->kill_all();
    threads_.stop();
    short_lived_.stop();
    threads_.join();
    short_lived_.join();
}

} // namespace halvix::commands::smb
