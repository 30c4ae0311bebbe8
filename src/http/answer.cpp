// Answers made fit for the wire.
#include "http/answer.hpp"

#include <cstddef>
#include <exception>

namespace halvix::http::detail {

namespace {

// The most that curl and nghttp2-based clients take in of one header field (and Beast writes);
// counted as the fields' lines on HTTP/1.1, so that no single one of them passes it either.
constexpr std::size_t head_limit = 64 * 1024;

constexpr std::string_view internal_error_text = "Internal server error";

std::size_t head_size(const Headers& headers) {
    std::size_t size = 0;
    for (const auto& [name, value] : headers.fields())
        size += name.size() + value.size() + 4; // ": " and the line's end
    return size;
}

} // namespace

bool bodiless(unsigned status) {
    return status < 200 || status == 204 || status == 304;
}

void make_sendable(Response& response) {
    if (head_size(response.headers) > head_limit)
        response = text_response(500, std::string(internal_error_text));
    else if (bodiless(response.status)) {
        response.body.clear();
        response.stream.reset();
        response.length.reset();
    }
}

Task<std::optional<Chunk>> next_item(BodyStream& stream) {
    try {
        co_return co_await stream.next();
    } catch (const std::exception&) {
    }
    co_return Chunk(std::unexpected(std::string(internal_error_text)));
}

Task<std::optional<Chunk>> first_item(Response& response) {
    auto item = co_await next_item(*response.stream);
    if (item && !item->has_value()) {
        response = text_response(500, std::move(item->error()));
        co_return std::nullopt;
    }
    co_return item;
}

} // namespace halvix::http::detail
