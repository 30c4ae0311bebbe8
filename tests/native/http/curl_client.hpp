// Requests through the curl program, over HTTP/2 with prior knowledge or over HTTP/1.1, so that
// tests hold a server's answers on both protocols side by side, as an outside client sees them;
// and several streams on one HTTP/2 connection through nghttp.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../command_output.hpp"
#include "raw_client.hpp"

namespace halvix::testing {

enum class Protocol { http1, http2 };

inline const char* name_of(Protocol protocol) {
    return protocol == Protocol::http2 ? "HTTP/2" : "HTTP/1.1";
}

inline std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A file of the given bytes for as long as it lives, for a body that curl sends.
class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        char name[] = "/tmp/halvix-body-XXXXXX";
        int fd = ::mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            std::size_t done = 0;
            while (done < bytes.size()) {
                auto written = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (written <= 0)
                    break;
                done += static_cast<std::size_t>(written);
            }
            ::close(fd);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What curl wrote to its standard output for the arguments (the protocol's option first).
inline std::string run_curl(Protocol protocol, const std::vector<std::string>& arguments) {
    // Paths go out as written, "/../" included.
    std::string command = "curl -s --path-as-is --max-time 20 ";
    command += protocol == Protocol::http2 ? "--http2-prior-knowledge" : "--http1.1";
    for (const auto& argument : arguments)
        command += " " + shell_quoted(argument);
    return output_of(command);
}

// One request; the answer with its status line, header fields (names lower-cased) and body.
inline RawAnswer curl_request(Protocol protocol, const std::string& url,
                              std::vector<std::string> arguments = {}) {
    // No interim 100 answer in the output.
    arguments.insert(arguments.begin(), {"-i", "-H", "Expect:"});
    arguments.push_back(url);
    return parse_answer(run_curl(protocol, arguments));
}

struct StreamResult {
    int status = 0;
    std::size_t size = 0;
    std::string path;
    bool operator==(const StreamResult&) const = default;
};

// GETs every URL as one stream of a single HTTP/2 connection, all at once, with nghttp (curl
// 7.88 cannot reuse a connection opened with prior knowledge); the streams as they ended.
inline std::vector<StreamResult> fetch_on_one_connection(const std::vector<std::string>& urls) {
    std::string command = "timeout 20 nghttp -ns";
    for (const auto& url : urls)
        command += " " + shell_quoted(url);
    // The statistics table: id, response end, request start, process time, code, size, path.
    std::istringstream lines(output_of(command));
    std::vector<StreamResult> results;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, end, start, process;
        StreamResult result;
        if (fields >> id >> end >> start >> process >> result.status >> result.size >> result.path &&
            end.starts_with("+"))
            results.push_back(result);
    }
    return results;
}

} // namespace halvix::testing
