// libcurl easy handles kept between exchanges, each holding the connection its last exchange left open,
// so that the next request to the same server goes out on that connection instead of a new one.
// libcurl's shared connection cache is not safe across threads, and the exchanges run on many: a handle
// here is only ever used by the one exchange that holds it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace halvix::framework::plugins {

// How long a kept connection may wait for its next exchange before it is closed: one idle for
// longer is more likely closed by its server than reused.
inline constexpr std::chrono::milliseconds default_idle_connection_time = std::chrono::seconds(60);
void set_idle_connection_time(std::chrono::milliseconds time);

// A handle for one exchange, kept for a later one when dropped. Each hop resets it before setting its
// own options, and it keeps at most one connection: the last hop's, whose server `keep_for` names.
class PooledCurl {
public:
    explicit PooledCurl(std::string_view url);
    ~PooledCurl();
    PooledCurl(const PooledCurl&) = delete;
    PooledCurl& operator=(const PooledCurl&) = delete;

    CURL* get() const { return handle_; }
    void keep_for(std::string_view url);

private:
    CURL* handle_;
    std::string origin_;
};

} // namespace halvix::framework::plugins
