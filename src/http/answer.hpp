// What a handler's answer becomes before either protocol writes it: an answer that cannot go out
// as it was made is turned into one that can, and an error known before the head goes out is
// answered as such rather than with a status that promised a body.
#pragma once

#include <optional>

#include "http/message.hpp"

namespace halvix::http::detail {

// Statuses whose answers carry no body, whatever their handler gave them.
bool bodiless(unsigned status);

// Drops the body of a bodiless status, and makes an answer whose header fields clients would not
// take in (over 64 KiB together) a 500.
void make_sendable(Response& response);

// The stream's next item; an exception from the stream is taken as an error item, so that it
// ends its answer as a failed read does.
Task<std::optional<Chunk>> next_item(BodyStream& stream);

// The first item of a streamed answer, taken before its head goes out: when it is an error the
// answer becomes a 500 with the error's text, and nothing is returned.
Task<std::optional<Chunk>> first_item(Response& response);

} // namespace halvix::http::detail
