// Outside JSON text: the same values the library's parser makes, the nesting and entry bounds, and a
// body as the export server's album route reads it, deep or wide.
#include <gtest/gtest.h>

#include "http/json_body.hpp"
#include "http/json_text.hpp"

namespace halvix::http {
namespace {

using json = nlohmann::ordered_json;

// Far above every text here but the ones that test the bound.
constexpr std::size_t roomy = 1'000'000;

// Each pass adds one container, and the lone 0 sits in the innermost one, so the depth passed in
// is exactly the number of open levels: nested(2) gives [[0]] and nested(0) gives 0.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += "0";
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

// Here the key belongs to the opening text, so each level is an object with one member: a depth of
// 2 gives {"a":{"a":0}}.
std::string nested_objects(std::size_t depth) {
    return nested(depth, R"({"a":)", "}");
}

// The JSON content type matters: with another type json_body would answer 415 and the test would
// never reach the bounds it is about.
Request json_request(std::string body) {
    Request request;
    request.headers.set("Content-Type", "application/json");
    request.body = std::move(body);
    return request;
}

// An album record the route takes, with one more member of the peer's own.
std::string album_with(const std::string& extra) {
    // The extra text is pasted in unquoted, so it has to be a complete JSON value itself.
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
        auto value = read_json(text, roomy);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a result that holds a value.
        ASSERT_TRUE(value) << text << ": " << value.error().reason;
        auto expected = json::parse(text);
        EXPECT_EQ(*value, expected) << text;
        // Equality in this library compares numbers across their types, so an integer 1500 would
        // equal the 1500.0 that 1.5e3 stands for. The dumps differ there, "1500" against "1500.0",
        // which pins the stored type as well.
        EXPECT_EQ(value->dump(), expected.dump()) << text;
    }
    for (const std::string text : {"", "{nope", "[1,]", R"({"a" 1})", "[1] 2", "\"open", "{\"a\":1"}) {
        auto value = read_json(text, roomy);
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error().fault, JsonRefusal::Fault::unreadable);
        // The expected text comes from the library at run time, not from a literal. Should the
        // library take the text after all, ADD_FAILURE reports it, since the catch block would
        // then be skipped along with its check.
        try {
            [[maybe_unused]] auto taken = json::parse(text);
            ADD_FAILURE() << "the library parser took " << text;
        } catch (const json::parse_error& e) {
            EXPECT_EQ(value.error().reason, e.what()) << text;
        }
    }
}

TEST(JsonText, RefusesNestingPastItsBound) {
    const std::string refusal = "the value nests deeper than 64 levels";
    for (const auto& text : {nested(json_depth_limit), nested_objects(json_depth_limit)})
        EXPECT_TRUE(read_json(text, roomy)) << text;
    // The third text puts one array around json_depth_limit objects, so it is refused only if
    // arrays and objects share one count. The last is deep enough that a reader recursing once a
    // level could run out of stack.
    for (const auto& text : {nested(json_depth_limit + 1), nested_objects(json_depth_limit + 1),
                             "[" + nested_objects(json_depth_limit) + "]", nested(200'000)}) {
        auto value = read_json(text, roomy);
        ASSERT_FALSE(value) << text.substr(0, 80);
        EXPECT_EQ(value.error().fault, JsonRefusal::Fault::unreadable);
        EXPECT_EQ(value.error().reason, refusal);
    }
}

// Object members and array items count together, at every level, repeated keys included.
TEST(JsonText, RefusesEntriesPastItsBound) {
    struct Case {
        std::string text;
        std::size_t entries;
    };
    // The counts are worked out by hand. In {"a":[1,2],"b":{"c":[]}} they are a, b, 1, 2 and c,
    // which makes 5; in [[1],[2,[3]]] the outer array has 2 items, [1] has 1, [2,[3]] has 2 and
    // [3] has 1, which makes 6.
    for (const auto& c : std::vector<Case>{
             {"0", 0},
             {"[]", 0},
             {"[1,2,3]", 3},
             {R"({"a":1,"b":2})", 2},
             {R"({"a":1,"a":2})", 2},
             {R"({"a":[1,2],"b":{"c":[]}})", 5},
             {R"([[1],[2,[3]]])", 6},
         }) {
        auto at_bound = read_json(c.text, c.entries);
        EXPECT_TRUE(at_bound) << c.text << ": " << at_bound.error().reason;
        // Without an entry there is no smaller bound to try: 0 - 1 would wrap round to the largest
        // std::size_t.
        if (c.entries == 0)
            continue;
        auto past = read_json(c.text, c.entries - 1);
        ASSERT_FALSE(past) << c.text;
        EXPECT_EQ(past.error().fault, JsonRefusal::Fault::too_many_entries) << c.text;
        EXPECT_EQ(past.error().reason, "the value holds more than " + std::to_string(c.entries - 1) +
                                           " object members and array items");
    }
}

TEST(JsonBody, RefusesADeepBodyAndOnePastTheBoundAndReadsAWideOneWhole) {
    constexpr int members = 140'000;
    const EntryBound bound{members + 1, "too wide"};
    // This body breaks both bounds, as 200,000 nested items are also more than 140,001 entries.
    // The expected answer names the depth, which a reader going from front to back meets first, 65
    // levels in.
    auto deep = json_body(json_request(album_with(nested(200'000))), bound);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().status, 400u);
    EXPECT_EQ(deep.error().body,
              "Failed to parse the request body as JSON: the value nests deeper than 64 levels");

    std::string wide = R"({"albumId":"a1")";
    for (int i = 0; i < members; ++i)
        wide += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
    wide += "}";
    // With albumId the object has 140,001 members, one more than this bound allows. The answer is
    // the caller's refusal text alone, without the prefix that a parse failure gets.
    auto past = json_body(json_request(wide), {members, bound.refusal});
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().status, 400u);
    EXPECT_EQ(past.error().body, "too wide");
    auto read = json_body(json_request(wide), bound);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), members + 1);
    auto member = read->begin();
    EXPECT_EQ(member.key(), "albumId");
    // The iterator starts on albumId and steps before each comparison, so i = 0 is checked against
    // m0. The size asserted above keeps it from running past the end, and the return stops at the
    // first mismatch instead of reporting thousands.
    for (int i = 0; i < members; ++i)
        if (++member; member.key() != "m" + std::to_string(i) || *member != i)
            return ADD_FAILURE() << "member " << i << " is " << member.key();
}

} // namespace
} // namespace halvix::http
