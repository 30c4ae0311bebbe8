// Requests are keyed by an id the page chooses, so the page can cancel before the head arrives.
// The body streams: each read takes what has arrived since the last one, and the transfer waits
// while a few megabytes (or as much as the caller reads ahead) are still unread, so a large body never
// sits in memory whole. A caller may have a small body (a range of a few kilobytes), or the first bytes
// of a longer one, answered with the head: each call to the page costs far more than the bytes it carries.
#include "framework/plugins/http.hpp"

#include <algorithm>
#include <condition_variable>
#include <utility>

#include "framework/app.hpp"
#include "framework/command_binding.hpp"
#include "framework/plugins/http_transfer.hpp"
#include "framework/plugins/scope.hpp"

namespace halvix::framework::plugins {

namespace {

// Without limits from the caller: how long setting up the connection may take, and how long the
// request may then receive nothing (the server's thinking before its answer included).
constexpr std::chrono::milliseconds default_connect_limit{30000};
constexpr std::chrono::milliseconds default_stall_limit{30000};
// Unless the caller reads less ahead, the transfer waits while this much of the body is unread.
constexpr std::size_t default_unread_limit = 8u << 20;

json head_json(std::uint64_t rid, const HttpHead& head) {
    json headers = json::array();
    for (const auto& [name, value] : head.headers)
        headers.push_back(json::array({name, value}));
    return {{"rid", rid},
            {"status", head.status},
            {"statusText", head.status_text},
            {"url", head.url},
            {"headers", headers}};
}

// The request headers as the page sends them: a list of [name, value] pairs.
struct HeaderList {
    Headers pairs;

    static std::expected<HeaderList, std::string> from_json_arg(const json& list) {
        HeaderList out;
        if (!list.is_array())
            return std::unexpected("expected a list of [name, value] pairs");
        for (const auto& pair : list) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return std::unexpected("expected a list of [name, value] pairs");
            out.pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
        return out;
    }
};

} // namespace

struct HttpPlugin::Request {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable room;      // the unread body went below its limit, or the request was cancelled
    std::shared_ptr<Reply> head_reply; // answered once the head arrives or the request fails
    bool head_sent = false;
    // The body's first bytes, up to this many, come with the head: the head waits for them, until the
    // body passes the bound (that many of its bytes then come with the head, and the rest streams) or
    // ends.
    std::optional<std::size_t> body_with_head;
    std::optional<json> held_head;
    std::string unread; // arrived, not read yet
    std::size_t unread_limit = default_unread_limit;
    bool done = false;
    std::optional<std::string> error;
    std::shared_ptr<Reply> body_reply; // a waiting fetch_read_body

    // A body that nobody reads must not hold its connection and thread for ever: the reader's absence
    // is bounded as the peer's silence is, and by the deadline. The failure text when it ran out.
    std::optional<std::string> wait_for_room(std::unique_lock<std::mutex>& lock, const HttpRequest& request,
                                             std::chrono::steady_clock::time_point started) {
        auto stall_ends = std::chrono::steady_clock::now() + request.stall_timeout;
        bool deadline_first = request.deadline && started + *request.deadline < stall_ends;
        if (room.wait_until(lock, deadline_first ? started + *request.deadline : stall_ends,
                            [&] { return unread.size() < unread_limit || cancelled; }))
            return std::nullopt;
        return "error reading response for url (" + request.url + "): operation timed out: " +
               (deadline_first
                    ? "no complete answer within " + std::to_string(request.deadline->count())
                    : "the body was not read for " + std::to_string(request.stall_timeout.count())) +
               " ms";
    }

    // Sends a held head with as many of the body's first bytes as the bound takes, saying that the rest
    // streams from here on.
    void release_head() {
        head_sent = true;
        auto head = *std::exchange(held_head, std::nullopt);
        head["bodyFollows"] = true;
        std::string first = unread.substr(0, *body_with_head);
        unread.erase(0, *body_with_head);
        head_reply->resolve_with_bytes(std::move(head), std::move(first));
    }

    // The answer to a read at the end of the body, or after a cancel: the cancel, the failure, or no bytes.
    void answer_end(Reply& reply) const {
        if (cancelled)
            reply.reject(std::string(cancelled_text));
        else if (error)
            reply.reject(*error);
        else
            reply.resolve_bytes({});
    }
};

std::shared_ptr<HttpPlugin::Request> HttpPlugin::find(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(rid);
    return it == requests_.end() ? nullptr : it->second;
}

void HttpPlugin::forget(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    requests_.erase(rid);
}

std::map<std::string, Operation> HttpPlugin::operations() {
    using namespace binding;
    auto fetch = [this](Invocation& inv, std::uint64_t rid, const std::string& url,
                        const std::optional<std::string>& method, std::optional<HeaderList> headers,
                        std::optional<std::uint32_t> connect_ms, std::optional<std::uint32_t> stall_ms,
                        std::optional<std::uint32_t> deadline_ms, std::optional<std::uint64_t> max_bytes,
                        std::optional<std::uint64_t> read_ahead,
                        std::optional<std::uint64_t> body_with_head) {
        HttpRequest request;
        request.method = method.value_or("GET");
        request.url = url;
        if (headers)
            request.headers = std::move(headers->pairs);
        if (inv.body)
            request.body = *inv.body;
        using std::chrono::milliseconds;
        request.connect_timeout = connect_ms ? milliseconds(*connect_ms) : default_connect_limit;
        request.stall_timeout = stall_ms ? milliseconds(*stall_ms) : default_stall_limit;
        if (deadline_ms)
            request.deadline = milliseconds(*deadline_ms);
        request.max_body_bytes = max_bytes;

        auto scopes = call_scopes(inv, global_);
        auto check = [scopes](const std::string& target) -> std::expected<void, std::string> {
            if (scope_allows(scopes, "url", [&](const std::string& pattern) {
                    return url_pattern_matches(pattern, target);
                }))
                return {};
            return std::unexpected(url_not_allowed(target));
        };
        if (auto allowed = check(url); !allowed)
            return inv.reply->reject(allowed.error());

        auto pending = std::make_shared<Request>();
        pending->head_reply = inv.reply;
        // A reader that wants only the first bytes of a large body (a track's tags) keeps the rest from
        // crossing the network: what waits unread here has been taken from the server.
        if (read_ahead)
            pending->unread_limit = std::max<std::uint64_t>(*read_ahead, 1);
        if (body_with_head && request.method != "HEAD")
            pending->body_with_head = *body_with_head;
        {
            std::lock_guard lock(mutex_);
            if (!requests_.emplace(rid, pending).second)
                return inv.reply->reject("request id " + std::to_string(rid) + " is already in use");
        }

        inv.app->runtime().spawn_transfer([this, rid, pending, request = std::move(request), check,
                                           started = std::chrono::steady_clock::now()] {
            TransferHooks hooks;
            hooks.check_url = check;
            hooks.cancelled = &pending->cancelled;
            hooks.on_head = [&](const HttpHead& head) {
                std::lock_guard lock(pending->mutex);
                if (pending->body_with_head) {
                    pending->held_head = head_json(rid, head);
                    return;
                }
                pending->head_sent = true;
                pending->head_reply->resolve(head_json(rid, head));
            };
            hooks.on_data = [&](std::string_view chunk) {
                std::shared_ptr<Reply> waiting;
                std::string ready;
                {
                    std::unique_lock lock(pending->mutex);
                    if (pending->held_head) {
                        if (pending->cancelled)
                            return false;
                        pending->unread.append(chunk);
                        if (pending->unread.size() > *pending->body_with_head)
                            pending->release_head();
                        return true;
                    }
                    if (auto late = pending->wait_for_room(lock, request, started)) {
                        pending->error = std::move(late);
                        return false;
                    }
                    if (pending->cancelled)
                        return false;
                    pending->unread.append(chunk);
                    if (pending->body_reply) {
                        waiting = std::move(pending->body_reply);
                        ready = std::exchange(pending->unread, {});
                    }
                }
                if (waiting)
                    waiting->resolve_bytes(std::move(ready));
                return true;
            };
            auto result = perform_transfer(request, hooks);

            std::shared_ptr<Reply> waiting;
            {
                std::lock_guard lock(pending->mutex);
                pending->done = true;
                if (!result && !pending->error)
                    pending->error = result.error();
                if (pending->held_head && !pending->error) {
                    forget(rid);
                    pending->head_reply->resolve_with_bytes(*pending->held_head,
                                                            std::exchange(pending->unread, {}));
                    return;
                }
                if (!pending->head_sent) {
                    pending->head_reply->reject(pending->error.value_or("no response"));
                    forget(rid);
                    return;
                }
                waiting = std::move(pending->body_reply);
            }
            if (waiting || pending->cancelled)
                forget(rid);
            if (waiting)
                pending->answer_end(*waiting);
        });
    };

    // The body's next part: what has arrived since the last read, or nothing at its end.
    auto read_body = [this](Invocation& inv, std::uint64_t rid) {
        auto pending = find(rid);
        if (!pending)
            return inv.reply->reject("unknown request id " + std::to_string(rid));
        std::unique_lock lock(pending->mutex);
        if (pending->cancelled) {
            lock.unlock();
            return pending->answer_end(*inv.reply);
        }
        if (!pending->unread.empty()) {
            auto ready = std::exchange(pending->unread, {});
            lock.unlock();
            pending->room.notify_all();
            return inv.reply->resolve_bytes(std::move(ready));
        }
        if (!pending->done) {
            pending->body_reply = inv.reply;
            return;
        }
        lock.unlock();
        forget(rid);
        pending->answer_end(*inv.reply);
    };

    // Both stop the transfer; an unknown id is already finished with, which is what the caller wants.
    auto cancel = [this](std::uint64_t rid) {
        if (auto pending = find(rid)) {
            pending->cancelled = true;
            std::shared_ptr<Reply> waiting;
            bool done;
            {
                std::lock_guard lock(pending->mutex);
                waiting = std::move(pending->body_reply);
                done = pending->done;
            }
            pending->room.notify_all();
            if (waiting)
                waiting->reject(std::string(cancelled_text));
            if (done)
                forget(rid);
        }
        return nullptr;
    };

    const Arg<std::uint64_t> rid{"rid"};
    return {
        {"fetch", operation<Where::gui>(
                      fetch, Call{}, rid, Arg<std::string>{"url"}, OptionalArg<std::string>{"method"},
                      OptionalArg<HeaderList>{"headers"}, OptionalArg<std::uint32_t>{"timeoutMs"},
                      OptionalArg<std::uint32_t>{"stallTimeoutMs"}, OptionalArg<std::uint32_t>{"deadlineMs"},
                      OptionalArg<std::uint64_t>{"maxBytes"}, OptionalArg<std::uint64_t>{"readAheadBytes"},
                      OptionalArg<std::uint64_t>{"bodyWithHeadBytes"})},
        {"fetch_read_body", operation<Where::gui>(read_body, Call{}, rid)},
        {"fetch_cancel", operation<Where::gui>(cancel, rid)},
        {"fetch_cancel_body", operation<Where::gui>(cancel, rid)}};
}

} // namespace halvix::framework::plugins
