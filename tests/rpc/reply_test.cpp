// Typed reply members and the encoding of typed words in request paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "rpc/reply.hpp"
#include "vorq/float_text.hpp"

namespace vorq {
namespace {

using nlohmann::json;

// A typed reader returns a value only when the member exists with exactly that JSON type; a wrong
// type reads like a missing member. unsigned_member accepts the whole uint64 range but rejects
// negatives and every float token, even integral ones such as 2.0 and 1e3. number_member takes any
// numeric token, so "u" comes back as 18446744073709551615 converted to double.
TEST(Reply, MembersCountOnlyWithTheirType) {
    const json reply = json::parse(R"({"u": 18446744073709551615, "z": 0, "neg": -1, "f": 2.0, "e": 1e3,
        "s": "text", "n": null, "a": [1], "o": {}})");
    EXPECT_EQ(reply::unsigned_member(reply, "u"), 18446744073709551615u);
    EXPECT_EQ(reply::unsigned_member(reply, "z"), 0u);
    for (const char* name : {"neg", "f", "e", "s", "n", "a", "missing"})
        EXPECT_FALSE(reply::unsigned_member(reply, name)) << name;
    EXPECT_EQ(reply::text_member(reply, "s"), "text");
    EXPECT_FALSE(reply::text_member(reply, "n"));
    EXPECT_FALSE(reply::text_member(reply, "u"));
    EXPECT_EQ(reply::number_member(reply, "neg"), -1.0);
    EXPECT_EQ(reply::number_member(reply, "e"), 1000.0);
    EXPECT_EQ(reply::number_member(reply, "u"), 18446744073709551615.0);
    EXPECT_FALSE(reply::number_member(reply, "s"));
    // list_member returns a pointer, which is null for anything but an array, such as the empty
    // object "o".
    ASSERT_NE(reply::list_member(reply, "a"), nullptr);
    EXPECT_EQ(reply::list_member(reply, "a")->size(), 1u);
    EXPECT_EQ(reply::list_member(reply, "o"), nullptr);
    // A reply that is not an object has no members.
    for (const json& other : {json::array({1}), json("u"), json(nullptr), json(5)}) {
        EXPECT_FALSE(reply::unsigned_member(other, "u"));
        EXPECT_FALSE(reply::text_member(other, "u"));
        EXPECT_EQ(reply::list_member(other, "u"), nullptr);
    }
}

// percent_encoded keeps letters, digits and "-._~" and writes every other byte as "%" with two
// upper-case hex digits. A multi-byte character therefore becomes one escape per byte, and "%"
// itself becomes %25.
TEST(Reply, TypedWordsStayInTheirPlace) {
    EXPECT_EQ(reply::percent_encoded("job-1.a_b~C9"), "job-1.a_b~C9");
    EXPECT_EQ(reply::percent_encoded("a b&c=d/e?f#g%"), "a%20b%26c%3Dd%2Fe%3Ff%23g%25");
    EXPECT_EQ(reply::percent_encoded("\xc3\xa9\n"), "%C3%A9%0A");
    EXPECT_EQ(reply::percent_encoded(""), "");
    // path_segment also escapes the dots of a segment that is exactly "." or "..", so a word
    // cannot climb the path. "../x" keeps its dots because the escaped slash already makes it one
    // segment, and "..." is not special.
    EXPECT_EQ(reply::path_segment(".."), "%2E%2E");
    EXPECT_EQ(reply::path_segment("."), "%2E");
    EXPECT_EQ(reply::path_segment("../x"), "..%2Fx");
    EXPECT_EQ(reply::path_segment("..."), "...");
}

// shortest_decimal always writes positional notation, never an exponent, with the fewest digits
// that parse back to the same double. 1e20 becomes 21 digits, and the smallest subnormal becomes
// 323 zeros after the point followed by 5. The sign of negative zero is kept.
TEST(ShortestDecimal, PositionalAndRoundTrip) {
    const std::pair<double, std::string> cases[] = {
        {10.0, "10"}, {2.5, "2.5"}, {0.25, "0.25"}, {1.0, "1"}, {-3.0, "-3"}, {0.1, "0.1"}, {1e-4, "0.0001"},
        {1e20, "100000000000000000000"}, {0.0, "0"}, {-0.0, "-0"}, {1.0 / 0.0, "inf"}, {-1.0 / 0.0, "-inf"},
        {123456.789, "123456.789"}, {5e-324, "0." + std::string(323, '0') + "5"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortest_decimal(value), text);
        // Infinities are left out of the round trip, and NaN is checked on its own because NaN
        // never compares equal to itself.
        if (std::isfinite(value)) {
            EXPECT_EQ(parse_f64(shortest_decimal(value)), value);
        }
    }
    EXPECT_EQ(shortest_decimal(std::nan("")), "nan");
}

}  // namespace
}  // namespace vorq
