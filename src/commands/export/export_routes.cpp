// The handlers run on the connection's strand; the slot locks are held only for the swap, never
// across the emission, the wait or the file read.
#include "commands/export/export_routes.hpp"

#include <chrono>
#include <iostream>

#include "commands/export/album_record.hpp"
#include "commands/export/export_file.hpp"
#include "commands/export/one_shot.hpp"
#include "framework/app.hpp"
#include "http/json_body.hpp"

namespace halvix::commands::export_server {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// How long a request waits for the page's answer.
constexpr auto page_answer_limit = 10s;

void print_line(std::ostream& stream, const std::string& line) {
    stream << (line + "\n") << std::flush;
}

// Puts the new sending end in the slot; the one it replaces is dropped here, outside the lock, and
// its request answers at once.
template <class... Values>
void park(Slot<OneShotSender<Values...>>& slot, std::shared_ptr<OneShotSender<Values...>> sender) {
    auto previous = slot.replace(std::move(sender));
}

} // namespace

http::Task<http::Response> serve_file(ServerState state) {
    auto [sender, receiver] = one_shot<>(co_await asio::this_coro::executor);
    park(*state.sync_ready_tx, std::move(sender));
    state.app_handle->emit("sync-data-requested", nullptr);

    auto waited = co_await receiver.wait_for(page_answer_limit);
    if (waited.how == Waited::timed_out) {
        print_line(std::cerr, "Timeout waiting for sync data");
        co_return http::text_response(503, "Sync data timeout");
    }
    if (waited.how == Waited::closed) {
        print_line(std::cerr, "sync_ready_tx dropped without sending");
        co_return http::text_response(503, "Sync data not ready");
    }

    // Read afresh for every request: the page has just rewritten it. A read task that fails
    // without an answer drops its sender, which reads as a failed read.
    using Content = std::expected<std::string, std::string>;
    auto [read_sender, read_receiver] = one_shot<Content>(co_await asio::this_coro::executor);
    state.app_handle->runtime().spawn_blocking(
        [sender = std::move(read_sender), path = state.full_path] { sender->fire(read_export_file(path)); });
    auto read = co_await read_receiver.wait();
    auto content = read.how == Waited::fired ? std::move(std::get<0>(read.values))
                                             : Content(std::unexpected("the read task failed"));
    if (!content) {
        print_line(std::cerr, "Error reading file: " + content.error());
        co_return http::text_response(500, "Error reading file");
    }
    http::Response response;
    response.headers.set("Content-Type", "application/json");
    response.body = std::move(*content);
    co_return response;
}

http::Task<http::Response> receive_album(ServerState state, const http::Request& request) {
    auto record = http::json_body(request, {album_entry_limit, album_entry_refusal()});
    if (!record)
        co_return std::move(record.error());
    // The page stores what it receives in place of the album it names, so nothing malformed may
    // reach it.
    if (auto problem = album_record_problem(*record))
        co_return http::text_response(400, *problem);
    const std::string album_id = (*record)["albumId"];
    print_line(std::cout, "PUT /album | albumId: " + album_id);

    auto [sender, receiver] = one_shot<bool>(co_await asio::this_coro::executor);
    park(*state.album_update_tx, std::move(sender));
    state.app_handle->emit("album-received", *record);

    auto waited = co_await receiver.wait_for(page_answer_limit);
    if (waited.how == Waited::timed_out) {
        print_line(std::cerr, "PUT /album | Timeout waiting for update result");
        co_return http::text_response(503, "Album update timeout");
    }
    if (waited.how == Waited::closed) {
        print_line(std::cerr, "PUT /album | album_update_tx dropped without sending");
        co_return http::text_response(503, "Update result not received");
    }
    if (std::get<0>(waited.values)) {
        print_line(std::cout, "PUT /album | Updated OK: " + album_id);
        co_return http::empty_response(200);
    }
    print_line(std::cout, "PUT /album | Not found: " + album_id);
    co_return http::text_response(404, "Album not found");
}

http::Router export_router(const ServerState& state) {
    http::Router router;
    router.get("/download/db", [state](http::Request&) { return serve_file(state); });
    router.put("/album", [state](http::Request& request) { return receive_album(state, request); });
    return router;
}

Outcome<> notify_sync_ready(AppState& state) {
    // Firing a sender whose request has already ended has no effect.
    if (auto sender = state.sync_ready_tx->take())
        sender->fire();
    return {};
}

Outcome<> notify_album_update(AppState& state, bool found) {
    if (auto sender = state.album_update_tx->take())
        sender->fire(found);
    return {};
}

} // namespace halvix::commands::export_server
