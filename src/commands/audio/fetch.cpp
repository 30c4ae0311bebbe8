// One libcurl transfer per fetch: nothing is shared between tracks.
#include "commands/audio/fetch.hpp"
#include "console.hpp"

#include <map>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace halvix::commands::audio {

namespace {

// State that one fetch shares with its write callback. It lives on the stack of fetch_if_http,
// which fills the first three fields by position, so their order matters. The two flags record why
// on_body stopped, because libcurl reports each deliberate stop as the same write error.
struct Transfer {
    CURL* curl;
    std::string body;
    std::size_t max_bytes;
    bool too_big = false;
    bool out_of_memory = false;
};

// Gives 0 as long as no response head has arrived, which fetch_if_http takes as a network failure.
long response_code(CURL* curl) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// libcurl calls this for each piece of the body, from inside curl_easy_perform. Returning anything
// other than the number of bytes offered makes libcurl abort the transfer with a write error, so
// each return of 0 below is a stop request.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* opaque) {
    auto& t = *static_cast<Transfer*>(opaque);
    const std::size_t n = size * count;
    // A failure status carries no track: stop reading its body.
    long code = response_code(t.curl);
    if (code < 200 || code > 299)
        return 0;
    // Checked before appending, so the stored body never passes the limit and a piece is kept
    // whole or not at all. With a limit of 100 and 90 bytes stored, a piece of 10 is accepted and
    // a piece of 11 sets too_big.
    if (t.body.size() + n > t.max_bytes) {
        t.too_big = true;
        return 0;
    }
    // An exception must not unwind through libcurl's C frames: it ends the transfer instead.
    try {
        // Reserving on the first piece spares repeated reallocation of a large body. The announced
        // length is only a hint: it is -1 when the server sends none, and one above the limit is
        // ignored, leaving the check above to end the transfer.
        if (t.body.empty()) {
            curl_off_t length = -1;
            curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0 && static_cast<std::size_t>(length) <= t.max_bytes)
                t.body.reserve(static_cast<std::size_t>(length));
        }
        t.body.append(data, n);
    } catch (const std::bad_alloc&) {
        t.out_of_memory = true;
        return 0;
    }
    return n;
}

// libcurl's error buffer stays empty when it has no specific message, and the generic text for the
// code is used then.
std::string curl_text(CURLcode code, const char* detail) {
    return *detail ? std::string(detail) : std::string(curl_easy_strerror(code));
}

} // namespace

std::string status_text(long code) {
    // Built once, on the first call. The views stay valid because they point at string literals.
    static const std::map<long, std::string_view> phrases = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    auto it = phrases.find(code);
    return std::to_string(code) + " " +
           std::string(it != phrases.end() ? it->second : "<unknown status code>");
}

// A null pointer is a success that means "read the local file". A 2xx answer without a body still
// gives a non-null pointer, to an empty string, so callers must test the pointer and not the size.
std::expected<AudioBody, std::string> fetch_if_http(const std::string& path, const FetchLimits& limits) {
    if (!path.starts_with("http"))
        return AudioBody{};
    console::print_line("AUDIO | Fetch | " + path);

    // libcurl's global set-up has to come before the first handle, and call_once keeps concurrent
    // first fetches from running it twice.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return std::unexpected(std::string("Network error: the HTTP client could not be created"));
    Transfer transfer{curl.get(), {}, limits.max_bytes};
    char detail[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, path.c_str());
    // The prefix test above lets through any scheme that merely starts with "http", and a redirect
    // may name any scheme at all. These two lists make libcurl refuse everything but HTTP and
    // HTTPS, file addresses included.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its time-outs, which is not workable in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // curl_easy_setopt is variadic and reads a long here, so the casts are required. This option
    // takes milliseconds, while the stall time below is in seconds.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    // Together with the next option: the transfer ends once its speed has stayed below 1 byte per
    // second for the stall time.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Blocks until the transfer ends. The callback runs on this thread, so transfer needs no lock.
    const CURLcode rc = curl_easy_perform(c);

    const long code = response_code(c);
    // A redirect that was followed leaves its own status behind when the next hop fails to connect:
    // no final response head arrived, which is a network failure, not that status.
    const bool followed_redirect = code >= 300 && code < 400 && rc != CURLE_OK;
    if (code == 0 || followed_redirect)
        return std::unexpected("Network error: " + curl_text(rc, detail));
    // Tested before rc, because on_body refuses the body of a failed status and so leaves a write
    // error that would hide the real cause.
    if (code < 200 || code > 299) {
        console::print_error_line("AUDIO | HTTP " + status_text(code) + " | " + path);
        return std::unexpected("HTTP " + status_text(code) + " for " + path);
    }
    // Both flags come before the general rc test for the same reason: rc would only say that
    // writing failed.
    if (transfer.out_of_memory)
        return std::unexpected(std::string("Download error: out of memory"));
    if (transfer.too_big)
        return std::unexpected("Download error: the body is larger than " + std::to_string(limits.max_bytes) +
                               " bytes");
    // What remains is a transfer that broke off after a 2xx head. The partial body is dropped,
    // never returned.
    if (rc != CURLE_OK)
        return std::unexpected("Download error: " + curl_text(rc, detail));
    console::print_line("AUDIO | Fetched | " + std::to_string(transfer.body.size()) + " bytes | " + path);
    // Moving hands the buffer over without copying it, so the size has to be logged first.
    return std::make_shared<const std::string>(std::move(transfer.body));
}

} // namespace halvix::commands::audio
