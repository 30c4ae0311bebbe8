// The request and response records that the HTTP server layer hands to route handlers and takes
// back from them, with the streamed bodies that large answers are made of.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace halvix::http {

template <class T> using Task = boost::asio::awaitable<T>;

// Header fields in arrival order; names compare in any letter case, as in HTTP.
class Headers {
public:
    void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
    // Replaces every field of that name by one.
    void set(std::string name, std::string value);
    // The first value of the field, if any.
    std::optional<std::string_view> get(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// Why a request body could not be taken in whole, and the status that fits an answer to it; the
// answer is the handler's.
struct BodyFailure {
    unsigned status = 400;
    std::string reason;
};

struct Request {
    std::string method; // as sent, upper case for the standard methods
    std::string target; // the raw request target, query included
    std::string path;   // the raw path, before any decoding
    Headers headers;
    std::string body;
    std::optional<BodyFailure> body_failure;
    // The route's parameters, percent-decoded.
    std::map<std::string, std::string, std::less<>> params;

    const std::string& param(std::string_view name) const;
};

// One item of a streamed body: the next bytes, or the error that cuts the answer short.
using Chunk = std::expected<std::vector<std::uint8_t>, std::string>;

// A body produced while the client reads it: the server asks for the next item while it writes
// the previous one, never further ahead, so one slow client holds back only its own reads. Once
// the announced length is out it asks no more and drops the stream.
class BodyStream {
public:
    virtual ~BodyStream() = default;
    // The next chunk, or nothing once the body is complete.
    virtual Task<std::optional<Chunk>> next() = 0;
    // A chunk's bytes back once they are written, for a stream that reads into them again.
    virtual void recycle(std::vector<std::uint8_t>) {}
};

struct Response {
    unsigned status = 200;
    Headers headers;
    std::string body;
    // When set, the body is streamed from it instead; `length` goes out as Content-Length (without
    // one the answer is chunked).
    std::unique_ptr<BodyStream> stream;
    std::optional<std::uint64_t> length;
};

inline constexpr std::string_view text_plain = "text/plain; charset=utf-8";

Response text_response(unsigned status, std::string text);
// Compact JSON, members in the value's own order.
Response json_response(unsigned status, const nlohmann::ordered_json& value);
Response empty_response(unsigned status);

} // namespace halvix::http
