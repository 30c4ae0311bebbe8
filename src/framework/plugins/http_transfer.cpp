// libcurl exchanges with manual redirects: the library's own redirect following would reach
// targets that the scope never saw. Their handles, and with them their connections, are kept for the
// next exchange with the same server.
#include "framework/plugins/http_transfer.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "framework/plugins/curl_handle_pool.hpp"

namespace halvix::framework::plugins {

namespace {

constexpr int max_redirects = 10;

using Clock = std::chrono::steady_clock;

struct Exchange {
    const TransferHooks& hooks;
    const HttpRequest& request;
    std::optional<Clock::time_point> deadline_at; // shared by every hop of the request
    HttpHead head;
    bool header_done = false;
    bool redirecting = false; // this response's body is thrown away
    bool stopped_by_reader = false;
    bool connected = false; // until then the connect time-out bounds the exchange, not the stall clock
    bool stalled = false;
    bool past_deadline = false;
    bool too_long = false;
    std::uint64_t body_bytes = 0;
    curl_off_t last_moved = -1;
    Clock::time_point last_move_time = Clock::now();
    bool threw = false;  // a callback threw: that ends the exchange instead of unwinding
    std::string failure; // what it threw
};

// libcurl is C: an exception must not leave a callback. It becomes the exchange's failure.
template <class Body> auto guarded(Exchange& ex, decltype(std::declval<Body>()()) abort, Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        ex.threw = true;
        try {
            ex.failure = e.what();
        } catch (...) {
        }
    } catch (...) {
        ex.threw = true;
    }
    return abort;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

const std::string* find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
            return &value;
    return nullptr;
}

size_t read_header(Exchange& ex, char* data, size_t size, size_t count) {
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) { // a new response: interim ones (100 Continue) are replaced
        ex.head = {};
        ex.header_done = false;
        auto first = line.find(' ');
        auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (first != std::string_view::npos) {
            auto code = line.substr(first + 1, second == std::string_view::npos ? 3 : second - first - 1);
            std::from_chars(code.data(), code.data() + code.size(), ex.head.status);
        }
        if (second != std::string_view::npos)
            ex.head.status_text = trim(line.substr(second + 1));
        return size * count;
    }
    if (trim(line).empty()) {
        if (ex.head.status < 200)
            return size * count;
        ex.header_done = true;
        ex.redirecting = is_redirect(ex.head.status) && find_header(ex.head.headers, "location");
        if (!ex.redirecting) {
            ex.head.url = ex.request.url;
            if (const auto* length = find_header(ex.head.headers, "content-length")) {
                std::uint64_t n = 0;
                if (std::from_chars(length->data(), length->data() + length->size(), n).ec == std::errc())
                    ex.head.content_length = n;
            }
            // A body announced too long is refused before any of it is read.
            if (ex.request.max_body_bytes &&
                ex.head.content_length.value_or(0) > *ex.request.max_body_bytes) {
                ex.too_long = true;
                return 0;
            }
            if (ex.hooks.on_head)
                ex.hooks.on_head(ex.head);
        }
        return size * count;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        ex.head.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    return guarded(ex, size_t{0}, [&] { return read_header(ex, data, size, count); });
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    return guarded(ex, size_t{CURL_WRITEFUNC_ERROR}, [&]() -> size_t {
        if (ex.redirecting)
            return size * count;
        ex.body_bytes += size * count;
        if (ex.request.max_body_bytes && ex.body_bytes > *ex.request.max_body_bytes) {
            ex.too_long = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (!ex.hooks.on_data)
            return size * count;
        if (!ex.hooks.on_data(std::string_view(data, size * count))) {
            ex.stopped_by_reader = true;
            return CURL_WRITEFUNC_ERROR;
        }
        // A reader may hold the transfer back for a while: that time is no stall of the peer.
        ex.last_move_time = Clock::now();
        return size * count;
    });
}

// Called once the connection is set up (TLS included), before the request goes out: from here on
// silence is the peer's, and the stall clock runs.
int on_connected(void* user, char*, char*, int, int) {
    auto& ex = *static_cast<Exchange*>(user);
    ex.connected = true;
    ex.last_move_time = Clock::now();
    return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& ex = *static_cast<Exchange*>(user);
    return guarded(ex, 1, [&] {
        if (ex.hooks.cancelled && ex.hooks.cancelled->load())
            return 1;
        auto now = Clock::now();
        if (ex.deadline_at && now > *ex.deadline_at) {
            ex.past_deadline = true;
            return 1;
        }
        if (!ex.connected)
            return 0;
        if (dlnow + ulnow != ex.last_moved) {
            ex.last_moved = dlnow + ulnow;
            ex.last_move_time = now;
        } else if (now - ex.last_move_time > ex.request.stall_timeout) {
            ex.stalled = true;
            return 1;
        }
        return 0;
    });
}

// A device may write what it sends past an answer (a body longer than announced) in a write of its own,
// which TCP holds back until the answer is acknowledged, and so until the next request on the
// connection went out: no look at the idle connection sees it. Taken for the next answer, it fails
// before any head: the request, which changes nothing on the server, goes again on a new connection.
bool took_leftover_for_answer(CURL* curl, CURLcode code, const Exchange& ex) {
    if (ex.header_done || (code != CURLE_UNSUPPORTED_PROTOCOL && code != CURLE_WEIRD_SERVER_REPLY) ||
        (ex.request.method != "GET" && ex.request.method != "HEAD"))
        return false;
    long new_connections = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &new_connections);
    return new_connections == 0;
}

std::string cause(CURLcode code, CURL* curl, const char* detail) {
    long os_error = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return std::string("dns error: ") + (*detail ? detail : "failed to look up address");
    case CURLE_OPERATION_TIMEDOUT:
        return "operation timed out";
    case CURLE_COULDNT_CONNECT:
        if (os_error == ECONNREFUSED)
            return "connection refused";
        if (os_error == ENETUNREACH)
            return "network unreachable";
        if (os_error == EHOSTUNREACH)
            return "host unreachable";
        break;
    default:
        break;
    }
    return *detail ? detail : curl_easy_strerror(code);
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

} // namespace

std::expected<void, std::string> check_http_scheme(const std::string& url) {
    auto colon = url.find(':');
    std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "http" || scheme == "https")
        return {};
    return std::unexpected("url scheme is not http or https: " + url);
}

std::expected<void, std::string> perform_transfer(HttpRequest request, const TransferHooks& hooks) {
    static CurlGlobal global;
    for (const auto& [name, value] : request.headers)
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            return std::unexpected("invalid header: " + name);

    PooledCurl handle(request.url);
    CURL* curl = handle.get();
    if (!curl)
        return std::unexpected("error sending request: the HTTP library could not start");
    std::optional<Clock::time_point> deadline_at;
    if (request.deadline)
        deadline_at = Clock::now() + *request.deadline;

    bool fresh_connection = false; // once a kept one gave a leftover for an answer
    for (int hop = 0;;) {
        if (auto allowed = check_http_scheme(request.url); !allowed)
            return allowed;
        if (hooks.check_url)
            if (auto allowed = hooks.check_url(request.url); !allowed)
                return allowed;

        Exchange ex{hooks, request, deadline_at};
        char error[CURL_ERROR_SIZE] = "";
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connected);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &ex);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
        // Only this hop's connection stays open, so the handle is kept for the server it reached.
        curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, fresh_connection ? 1L : 0L);

        if (request.method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            // Devices that answer a HEAD as a GET send the body after the head in a write that comes
            // after the next request: a HEAD's connection is not kept.
            curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
        } else if (request.method != "GET" || !request.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(request.body.size()));
            }
        }
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, curl_slist_free_all);
        auto add = [&](const std::string& line) {
            list.reset(curl_slist_append(list.release(), line.c_str()));
        };
        add("Expect:"); // no 100-continue round trip before a body
        for (const auto& [name, value] : request.headers)
            add(value.empty() ? name + ";" : name + ": " + value);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());

        CURLcode code = curl_easy_perform(curl);
        handle.keep_for(request.url);
        if (ex.threw)
            return std::unexpected("error reading response for url (" + request.url + "): " + ex.failure);
        if (hooks.cancelled && hooks.cancelled->load())
            return std::unexpected(std::string(cancelled_text));
        // Whether the failure came before or after the answer's head, for the failure text.
        const std::string failed = std::string(ex.header_done && !ex.redirecting ? "error reading response"
                                                                                 : "error sending request") +
                                   " for url (" + request.url + "): ";
        if (ex.past_deadline)
            return std::unexpected(failed + "operation timed out: no complete answer within " +
                                   std::to_string(request.deadline->count()) + " ms");
        if (ex.stalled)
            return std::unexpected(failed + "operation timed out: nothing received for " +
                                   std::to_string(request.stall_timeout.count()) + " ms");
        if (ex.too_long)
            return std::unexpected(failed + "the body is longer than " +
                                   std::to_string(*request.max_body_bytes) + " bytes");
        if (ex.stopped_by_reader)
            return std::unexpected(std::string(cancelled_text));
        if (!fresh_connection && took_leftover_for_answer(curl, code, ex)) {
            fresh_connection = true;
            continue;
        }
        if (code != CURLE_OK)
            return std::unexpected("error sending request for url (" + request.url +
                                   "): " + cause(code, curl, error));
        if (!ex.redirecting)
            return {};

        if (++hop >= max_redirects)
            return std::unexpected("error following redirect for url (" + request.url +
                                   "): too many redirects");
        char* target = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
        if (!target)
            return std::unexpected("error following redirect for url (" + request.url +
                                   "): no usable Location");
        long status = ex.head.status;
        request.url = target;
        if ((status == 303 && request.method != "HEAD") ||
            ((status == 301 || status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.clear();
        }
    }
}

} // namespace halvix::framework::plugins
