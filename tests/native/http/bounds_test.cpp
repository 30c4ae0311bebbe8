// What one client may hold of a server, as a client that means harm would try it: HTTP/2 streams
// that share a connection's body budget.
#include <gtest/gtest.h>

#include <set>

#include "h2_client.hpp"
#include "raw_client.hpp"
#include "server_fixture.hpp"

namespace halvix::http {
namespace {

using namespace std::chrono_literals;
using namespace testing_server;
using testing::H2Connection;

const std::vector<std::pair<std::string, std::string>> json_type{{"content-type", "application/json"}};

// The status of each stream's answer as its HEADERS frame comes in, until every stream named has
// one or the connection ends.
std::map<std::uint32_t, std::string> statuses(H2Connection& h2, const std::set<std::uint32_t>& streams) {
    std::map<std::uint32_t, std::string> seen;
    while (seen.size() < streams.size()) {
        auto frame = h2.next();
        if (!frame)
            break;
        if (frame->type == NGHTTP2_HEADERS && streams.contains(frame->stream))
            seen[frame->stream] = frame->fields[":status"];
    }
    return seen;
}

// On HTTP/1.1 a connection takes in one request body at a time; the streams of an HTTP/2
// connection take in theirs together, and together they may hold no more than that one.
TEST_F(ServerTest, TheStreamsOfAnHttp2ConnectionShareOneBodyBudget) {
    H2Connection h2(port);
    const std::string body = "[" + std::string(38, ' ') + "]"; // 40 of the route's 64 bytes
    h2.request(1, "PUT", "/album", false, json_type);
    h2.data(1, body, false);
    h2.request(3, "PUT", "/album", false, json_type);
    h2.data(3, body, false);
    h2.data(1, "", true);
    h2.data(3, "", true);
    EXPECT_EQ(statuses(h2, {1, 3}), (std::map<std::uint32_t, std::string>{{1, "200"}, {3, "413"}}));

    // Once answered, a body no longer counts.
    h2.request(5, "PUT", "/album", false, json_type);
    h2.data(5, body, true);
    EXPECT_EQ(statuses(h2, {5}), (std::map<std::uint32_t, std::string>{{5, "200"}}));
}

} // namespace
} // namespace halvix::http
