// Outside JSON text: the same values the library's parser makes, the nesting bound, and a body as
// the export server's album route reads it, deep or wide.
#include <gtest/gtest.h>

#include "http/json_body.hpp"
#include "http/json_text.hpp"

namespace halvix::http {
namespace {

using json = nlohmann::ordered_json;

std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += "0";
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

std::string nested_objects(std::size_t depth) {
    return nested(depth, R"({"a":)", "}");
}

Request json_request(std::string body) {
    Request request;
    request.headers.set("Content-Type", "application/json");
    request.body = std::move(body);
    return request;
}

// An album record the route takes, with one more member of the peer's own.
std::string album_with(const std::string& extra) {
    return R"({"albumId":"a1","title":"T","albumartist":"A","artistId":"ar","libraryId":"l",)"
           R"("libraryIds":["l"],"sourceId":"s","sourceIds":["s"],"extra":)" +
           extra + "}";
}

TEST(JsonText, MakesTheValuesAndErrorsOfTheLibraryParser) {
    for (const std::string text : {
             "null",
             "true",
             "-12",
             "18446744073709551615",
             "1.5e3",
             R"("t\u00e9")",
             "[]",
             "{}",
             R"({"z":1,"a":[1,{"y":null,"b":"x"}],"m":{}})",
             // A repeated key keeps its first place and takes its last value.
             R"({"k":1,"other":2,"k":{"deep":[3]}})",
             R"([{"a":1,"a":2},{"a":3}])",
             " \n[1, 2]\t",
         }) {
        auto value = read_json(text);
        ASSERT_TRUE(value) << text << ": " << value.error();
        auto expected = json::parse(text);
        EXPECT_EQ(*value, expected) << text;
        EXPECT_EQ(value->dump(), expected.dump()) << text;
    }
    for (const std::string text : {"", "{nope", "[1,]", R"({"a" 1})", "[1] 2", "\"open", "{\"a\":1"}) {
        auto value = read_json(text);
        ASSERT_FALSE(value) << text;
        try {
            [[maybe_unused]] auto taken = json::parse(text);
            ADD_FAILURE() << "the library parser took " << text;
        } catch (const json::parse_error& e) {
            EXPECT_EQ(value.error(), e.what()) << text;
        }
    }
}

TEST(JsonText, RefusesNestingPastItsBound) {
    const std::string refusal = "the value nests deeper than 64 levels";
    for (const auto& text : {nested(json_depth_limit), nested_objects(json_depth_limit)})
        EXPECT_TRUE(read_json(text)) << text;
    for (const auto& text : {nested(json_depth_limit + 1), nested_objects(json_depth_limit + 1),
                             "[" + nested_objects(json_depth_limit) + "]", nested(200'000)}) {
        auto value = read_json(text);
        ASSERT_FALSE(value) << text.substr(0, 80);
        EXPECT_EQ(value.error(), refusal);
    }
}

TEST(JsonBody, RefusesADeepAlbumBodyAndReadsAWideOneWhole) {
    auto deep = json_body(json_request(album_with(nested(200'000))));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().status, 400u);
    EXPECT_EQ(deep.error().body,
              "Failed to parse the request body as JSON: the value nests deeper than 64 levels");

    constexpr int members = 140'000;
    std::string wide = R"({"albumId":"a1")";
    for (int i = 0; i < members; ++i)
        wide += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
    wide += "}";
    auto read = json_body(json_request(wide));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), members + 1);
    auto member = read->begin();
    EXPECT_EQ(member.key(), "albumId");
    for (int i = 0; i < members; ++i)
        if (++member; member.key() != "m" + std::to_string(i) || *member != i)
            return ADD_FAILURE() << "member " << i << " is " << member.key();
}

} // namespace
} // namespace halvix::http
