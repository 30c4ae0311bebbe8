// The streaming proxy. Handlers run as coroutines on the runtime's workers; every SMB call
// (connect, open, read, close) waits for the library's helper on the SMB pool, so a slow share
// never holds up the server. No map lock is held across any of those calls.

// GCC 12 reports the coroutine frames of Asio as a mismatched new/delete pair; they are not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "commands/smb/proxy.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "commands/smb/proxy_key.hpp"
#include "commands/smb/recent_reads.hpp"
#include "commands/smb/smb_log.hpp"
#include "commands/smb/smb_scan.hpp"
#include "console.hpp"
#include "http/blocking.hpp"
#include "http/server.hpp"
#include "network_utils.hpp"
#include "utf8.hpp"

namespace halvix::commands::smb {

namespace {

using http::Request;
using http::Response;
using http::Task;
using Clock = std::chrono::steady_clock;

long long elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string quoted_ids(const std::map<std::string, SmbCredentials>& credentials) {
    std::string out = "[";
    for (const auto& [id, _] : credentials) {
        if (out.size() > 1)
            out += ", ";
        out += '"';
        for (char c : id) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

std::string file_unc(const SmbCredentials& credentials, const std::string& path) {
    std::string unc = "\\\\" + credentials.host + "\\" + credentials.share + "\\" + path;
    std::replace(unc.begin() + 2, unc.end(), '/', '\\');
    return unc;
}

bool holds_control_character(std::string_view text) {
    return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// The proxy serves audio files of the share and nothing else: no way out of the share, no
// bytes that the SMB library would read as the end of the name.
std::optional<Response> refuse_path(const std::string& path) {
    std::size_t start = 0;
    while (true) {
        auto end = path.find_first_of("/\\", start);
        if (path.substr(start, end == std::string::npos ? end : end - start) == "..")
            return http::text_response(400, "Invalid path: '..' segments are not allowed");
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (holds_control_character(path))
        return http::text_response(400, "Invalid path: control characters are not allowed");
    auto slash = path.find_last_of("/\\");
    if (!is_audio_file(slash == std::string::npos ? path : path.substr(slash + 1)))
        return http::text_response(403, "Not an audio file: " + path);
    return std::nullopt;
}

bool still_registered(const ProxyState& state, const std::string& library_id, const SmbCredentials& login) {
    std::lock_guard lock(state.library_credentials->mutex);
    auto& map = state.library_credentials->value;
    auto it = map.find(library_id);
    return it != map.end() && it->second == login;
}

// Removes the library's cached client if it is still this one.
void drop_cached(ClientCache& cache, const std::string& library_id,
                 const std::shared_ptr<SmbClient>& client) {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.value.find(library_id); it != cache.value.end() && it->second == client)
        cache.value.erase(it);
}

// A cached client whose connection broke is dropped; the request connects anew.
void drop_broken(ClientCache& cache, const std::string& library_id,
                 const std::shared_ptr<SmbClient>& client) {
    drop_cached(cache, library_id, client);
    log_debug("SMB PROXY | Dropped broken client for library_id=" + library_id);
}

// The library's cached client, unless its connection broke.
std::shared_ptr<SmbClient> usable_cached(ClientCache& cache, const std::string& library_id) {
    std::shared_ptr<SmbClient> cached;
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.value.find(library_id); it != cache.value.end())
            cached = it->second;
    }
    if (!cached || !cached->broken())
        return cached;
    drop_broken(cache, library_id, cached);
    return nullptr;
}

Task<std::expected<std::shared_ptr<SmbClient>, Response>> connect_library(const ProxyState& state,
                                                                          const std::string& library_id) {
    std::optional<SmbCredentials> credentials;
    {
        std::lock_guard lock(state.library_credentials->mutex);
        auto& map = state.library_credentials->value;
        if (auto it = map.find(library_id); it != map.end())
            credentials = it->second;
        else
            log_error("SMB PROXY | Unknown library | requested=" + library_id +
                      " available=" + quoted_ids(map));
    }
    if (!credentials)
        co_return std::unexpected(http::text_response(404, "Unknown library"));
    // A named closure: GCC 12 mishandles a closure temporary holding texts in a co_await
    // operand (it frees them wrongly). A connect queued in the lane behind another one of the
    // library finds the client that one made.
    auto connect = [cache = state.client_cache, &pool = state.pool, library_id, login = *credentials,
                    turn = state.pool.take_connect_turn(
                        library_id)]() -> std::expected<std::shared_ptr<SmbClient>, AppError> {
        try {
            if (auto cached = usable_cached(*cache, library_id))
                return cached;
            if (auto lost = pool.connect_turn_lost(library_id, turn, login))
                return std::unexpected(std::move(*lost));
            auto client = connect_smb(login, pool.helpers());
            if (!client && client.error().loss == smb_protocol::Loss::timed_out)
                pool.lose_connect_turns(library_id, client.error(), login);
            return client;
        } catch (const std::exception& thrown) {
            return std::unexpected(AppError(thrown_text(thrown), error_context));
        }
    };
    auto client = co_await http::run_blocking(state.pool.lane(library_id), std::move(connect));
    if (!client)
        co_return std::unexpected(http::text_response(500, client.error().message));
    {
        std::lock_guard lock(state.client_cache->mutex);
        state.client_cache->value.insert_or_assign(library_id, *client);
    }
    // A login forgotten or replaced while this connect ran must not leave its client behind. Checked
    // after the insert: a forget that follows the check finds the client in the cache and drops it.
    if (!still_registered(state, library_id, *credentials)) {
        drop_cached(*state.client_cache, library_id, *client);
        co_return *client;
    }
    log_debug("SMB PROXY | Cached client for library_id=" + library_id);
    co_return *client;
}

Task<std::expected<std::shared_ptr<SmbClient>, Response>>
get_or_connect_client(const ProxyState& state, const std::string& library_id) {
    if (auto cached = usable_cached(*state.client_cache, library_id))
        co_return cached;
    co_return co_await connect_library(state, library_id);
}

// What an answer sends of a file of the given size: the whole (200), the bytes from start up to,
// not including, bound (206), or nothing (416).
struct Portion {
    unsigned status = 200;
    std::uint64_t start = 0, bound = 0;
};

Portion portion_of(const std::optional<ByteRange>& range, std::uint64_t size) {
    if (!range)
        return {200, 0, size};
    std::uint64_t last = size == 0 ? 0 : size - 1;
    std::uint64_t end = range->end ? std::min(*range->end, last) : last;
    if (size == 0 || range->start > end + 1)
        return {416};
    return {206, range->start, end + 1};
}

// The answer's status and headers; its body is the caller's.
Response answer_for(const Portion& portion, const std::string& path, std::uint64_t size) {
    Response response;
    response.status = portion.status;
    if (portion.status == 416) {
        response.headers.set("Content-Range", "bytes */" + std::to_string(size));
        return response;
    }
    response.headers.set("Content-Type", std::string(content_type_for(path)));
    if (portion.status == 200)
        response.headers.set("Accept-Ranges", "bytes");
    else
        response.headers.set("Content-Range", "bytes " + std::to_string(portion.start) + "-" +
                                                  std::to_string(portion.bound - 1) + "/" +
                                                  std::to_string(size));
    return response;
}

// The key of a file's kept read: the path holds no NUL (refused before), so the library id after
// it cannot blur it.
std::string recent_read_key(const std::string& library_id, const std::string& path) {
    return path + '\0' + library_id;
}

// Where the answer of an open file reads: the file's lane, and for a range its kept step.
struct FileReading {
    IoExecutor lane;
    std::shared_ptr<RecentReads> recent_reads;
    std::string key;
    FirstRead first_read;
};

// The answer for an open file, made in its lane. A 416 sends nothing of the file; its close
// waits for the lane's next turn, a round trip that the answer need not wait for.
Response file_answer(std::unique_ptr<SmbFile> file, const std::optional<ByteRange>& range,
                     const std::string& path, FileReading reading) {
    auto size = file->size();
    auto portion = portion_of(range, size);
    auto response = answer_for(portion, path, size);
    if (portion.status == 416) {
        boost::asio::post(reading.lane, [f = std::move(file)] {});
        return response;
    }
    response.length = portion.bound - portion.start;
    if (portion.status == 200) {
        response.stream = full_body_stream(std::move(file), reading.lane, reading.first_read);
        return response;
    }
    auto keep_step = [recent_reads = reading.recent_reads, key = reading.key,
                      size](std::uint64_t offset, std::vector<std::uint8_t> bytes) {
        recent_reads->keep(key, {size, offset, std::move(bytes)});
    };
    response.stream = range_body_stream(std::move(file), portion.start, portion.bound, reading.lane,
                                        reading.first_read, keep_step);
    return response;
}

Task<Response> serve_smb_file(const ProxyState& state, std::shared_ptr<RecentReads> recent_reads,
                              Request& request) {
    auto start = Clock::now();
    const auto& library_id = request.param("library_id");
    const auto& path = request.param("path");
    // Refused before any log line: the id is decoded, and a line break in it would forge a line.
    if (holds_control_character(library_id))
        co_return http::text_response(400, "Invalid library id: control characters are not allowed");
    log_debug("SMB PROXY | Request | library_id=" + library_id + " path=" + path);
    if (auto refusal = refuse_path(path))
        co_return std::move(*refusal);

    auto client = co_await get_or_connect_client(state, library_id);
    if (!client)
        co_return std::move(client.error());
    log_debug("SMB PROXY | Connect: " + std::to_string(elapsed_ms(start)) + "ms | " + path);

    std::optional<SmbCredentials> credentials;
    {
        std::lock_guard lock(state.library_credentials->mutex);
        auto& map = state.library_credentials->value;
        if (auto it = map.find(library_id); it != map.end())
            credentials = it->second;
    }
    if (!credentials)
        co_return http::text_response(404, "Unknown library");
    if (auto unc = parse_unc("\\\\" + credentials->host + "\\" + credentials->share); !unc) {
        log_error("SMB PROXY | Invalid UNC | host=" + credentials->host + " share=" + credentials->share +
                  " path=" + path + " err=" + unc.error());
        co_return http::text_response(400, unc.error());
    }

    auto range = parse_range_header(request.headers);
    auto key = recent_read_key(library_id, path);
    if (auto step = recent_reads->find(key)) {
        auto portion = portion_of(range, step->file_size);
        if (portion.status == 416 || step->holds(portion.start, portion.bound)) {
            log_debug("SMB PROXY | From memory | " + path);
            auto response = answer_for(portion, path, step->file_size);
            if (portion.status != 416) {
                auto first = step->bytes.begin() + static_cast<std::ptrdiff_t>(portion.start - step->offset);
                response.body.assign(first,
                                     first + static_cast<std::ptrdiff_t>(portion.bound - portion.start));
            }
            co_return response;
        }
    }

    // The open and, when the answer carries a body, its first step in one turn of the lane: the
    // answer's first bytes wait for one hand-over back to the server instead of three.
    auto lane = state.pool.lane(library_id);
    auto first_read = request.method == "HEAD" ? FirstRead::at_first_poll : FirstRead::now;
    auto open = [&](std::shared_ptr<SmbClient> c) {
        return http::run_blocking(
            lane,
            [c, path, range, lane, recent_reads, key, first_read,
             start]() -> std::expected<Response, std::string> {
                try {
                    auto file = c->open_file(path);
                    if (!file)
                        return std::unexpected(file.error());
                    log_debug("SMB PROXY | Open: " + std::to_string(elapsed_ms(start)) + "ms | " + path +
                              " (" + std::to_string((*file)->size()) + " bytes)");
                    return file_answer(std::move(*file), range, path, {lane, recent_reads, key, first_read});
                } catch (const std::exception& thrown) {
                    return std::unexpected(thrown_text(thrown));
                }
            });
    };
    auto answer = co_await open(*client);
    if (!answer && (*client)->lost() == smb_protocol::Loss::reset) {
        // The server went away (a restart of the NAS), or the helper did: one fresh connection, one
        // more try. A server that stopped answering is not asked again: that would cost another
        // deadline.
        drop_broken(*state.client_cache, library_id, *client);
        client = co_await connect_library(state, library_id);
        if (!client)
            co_return std::move(client.error());
        answer = co_await open(*client);
    }
    if (!answer) {
        log_error("SMB PROXY | File not found | unc=" + file_unc(*credentials, path) +
                  " err=" + answer.error());
        co_return http::text_response(404, "File not found: " + answer.error());
    }
    co_return std::move(*answer);
}

Task<Response> library_status(const ProxyState& state, Request& request) {
    const auto& library_id = request.param("library_id");
    json body = json::object();
    {
        std::lock_guard lock(state.library_credentials->mutex);
        auto& map = state.library_credentials->value;
        auto it = map.find(library_id);
        // Members in byte order of their names.
        if (it != map.end())
            body["host"] = it->second.host;
        body["library_id"] = library_id;
        if (it != map.end())
            body["share"] = it->second.share;
        body["status"] = it != map.end() ? "ok" : "unknown";
    }
    co_return http::json_response(200, body);
}

std::string proxy_port_text() {
    const char* value = std::getenv("SMB_PROXY_PORT");
    if (!value || !utf8::is_valid(value))
        return "41236";
    return value;
}

} // namespace

http::Router proxy_router(ProxyState state, const std::string& path_key) {
    auto shared = std::make_shared<const ProxyState>(std::move(state));
    auto recent_reads = std::make_shared<RecentReads>();
    const std::string base = "/" + path_key;
    http::Router router;
    router.get(base + "/health", [](Request&) -> Task<Response> { co_return http::text_response(200, "ok"); })
        .get(base + "/smb/:library_id", [shared](Request& r) { return library_status(*shared, r); })
        .get(base + "/smb/:library_id/*path",
             [shared, recent_reads](Request& r) { return serve_smb_file(*shared, recent_reads, r); })
        .body_limit(0); // every route is a GET: a request body is never read, let alone held
    return router;
}

Outcome<void> register_smb_credentials(SmbState& state, const std::string& library_id,
                                       const std::string& host, std::optional<std::uint16_t> port,
                                       const std::string& share, const std::string& username,
                                       const std::string& password) {
    log_debug("SMB PROXY | Register | library_id=" + library_id + " share=" + share);
    std::lock_guard lock(state.library_credentials->mutex);
    state.library_credentials->value.insert_or_assign(library_id,
                                                      SmbCredentials{host, share, username, password, port});
    return {};
}

Outcome<void> forget_smb_credentials(SmbState& state, const std::string& library_id) {
    log_debug("SMB PROXY | Forget | library_id=" + library_id);
    {
        std::lock_guard lock(state.library_credentials->mutex);
        state.library_credentials->value.erase(library_id);
    }
    std::shared_ptr<SmbClient> client; // let go after the lock: its end kills and reaps its helper
    {
        std::lock_guard lock(state.client_cache->mutex);
        auto& map = state.client_cache->value;
        if (auto it = map.find(library_id); it != map.end()) {
            client = std::move(it->second);
            map.erase(it);
        }
    }
    return {};
}

Outcome<std::string> start_smb_proxy(framework::App& app, SmbState& state) {
    std::lock_guard lock(state.proxy_handle->mutex);
    auto port = proxy_port_text();
    auto& slot = state.proxy_handle->value;
    if (state.proxy_path_key.empty()) {
        auto key = proxy_path_key(app.app_local_data_dir());
        if (!key)
            return fail(AppError("Failed to prepare the proxy's path key: " + key.error(), error_context));
        state.proxy_path_key = std::move(*key);
        console::conceal_key(state.proxy_path_key);
    }
    const std::string& key = state.proxy_path_key;
    auto lan_url = [&]() -> Outcome<std::string> {
        auto address = network_utils::get_lan_ip();
        if (!address)
            return fail(AppError("Failed to get LAN IP: " + address.error(), error_context));
        return "http://" + address->to_string() + ":" + port + "/" + key;
    };
    if (slot)
        return lan_url();
    auto server = http::Server::bind(app.runtime().io(), "0.0.0.0", port);
    if (!server)
        return fail(AppError("Failed to bind proxy: " + server.error(), error_context));
    auto url = lan_url();
    if (!url)
        return url; // the listener closes with the server
    (*server)->serve(
        proxy_router({state.library_credentials, state.client_cache, SmbPool::of(app.runtime().io())}, key));
    slot = std::move(*server);
    return url;
}

Outcome<bool> stop_smb_proxy(SmbState& state) {
    // Under the lock: a start that follows finds the port free.
    std::lock_guard lock(state.proxy_handle->mutex);
    auto server = std::move(state.proxy_handle->value);
    state.proxy_handle->value.reset();
    if (!server)
        return false;
    server->stop();
    return true;
}

} // namespace halvix::commands::smb
