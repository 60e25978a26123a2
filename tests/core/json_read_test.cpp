// The bounded reader of outside JSON: never an exception, a depth limit, and a memory budget that
// refuses a value before it is built past it.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "vorq/json_read.hpp"

namespace vorq {
namespace {

using Kind = JsonReadFailure::Kind;

JsonReadFailure failure_of(std::string_view text, const JsonReadLimits& limits = {}) {
    auto read = read_json(text, limits);
    EXPECT_TRUE(std::holds_alternative<JsonReadFailure>(read)) << text.substr(0, 80);
    if (auto* failure = std::get_if<JsonReadFailure>(&read)) return *failure;
    return {};
}

std::string repeated(std::string_view item, std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += item;
    }
    return text + "]";
}

TEST(JsonRead, ReadsOneValueBetweenJsonWhiteSpace) {
    const auto read = read_json(" \t{\"b\":[1,-2,3.5,\"x\",null,true],\"a\":{}}\r\n");
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(read));
    EXPECT_EQ(std::get<nlohmann::json>(read).dump(), R"({"a":{},"b":[1,-2,3.5,"x",null,true]})");
}

// Numbers beyond a double are a syntax failure with the library's words, never an exception.
TEST(JsonRead, SyntaxFailuresIncludeNumbersOutOfRange) {
    const struct {
        std::string text, message;
    } cases[] = {
        {"1e400", "number overflow parsing '1e400'"},
        {R"({"x":-1e400})", "number overflow parsing '-1e400'"},
        {"[1,2", "syntax error while parsing array - unexpected end of input; expected ']'"},
        {"{} {}", "syntax error while parsing value - unexpected '{'; expected end of input"},
        {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
    };
    for (const auto& c : cases) {
        const JsonReadFailure failure = failure_of(c.text);
        EXPECT_EQ(failure.kind, Kind::syntax) << c.text;
        EXPECT_NE(failure.message.find(c.message), std::string::npos) << failure.message;
    }
    // Large integers stay integers, and the largest finite doubles read.
    EXPECT_TRUE(std::holds_alternative<nlohmann::json>(read_json("[18446744073709551615,1.7976931348623157e308]")));
}

TEST(JsonRead, NestingDeeperThanTheLimitIsRefusedWhereItStarts) {
    const JsonReadLimits limits{.max_depth = 3};
    EXPECT_TRUE(std::holds_alternative<nlohmann::json>(read_json("[[[1]]]", limits)));
    const JsonReadFailure failure = failure_of("[[[\n[1]]]]", limits);
    EXPECT_EQ(failure.kind, Kind::too_deep);
    EXPECT_EQ(failure.message, "recursion limit exceeded at line 2 column 1");
}

// The estimate counts every kind of value, so a budget stops each shape of hostile reply, and a
// value just inside a budget reads.
TEST(JsonRead, TheMemoryBudgetStopsEveryShape) {
    const JsonReadLimits small{.memory_budget = 64 * 1024};
    for (const char* item : {"{}", "[]", "\"\"", "0", "{\"k\":{}}", "\"a string longer than fifteen bytes\""}) {
        const JsonReadFailure failure = failure_of(repeated(item, 10'000), small);
        EXPECT_EQ(failure.kind, Kind::over_budget) << item;
        EXPECT_EQ(failure.message, "JSON value needs more than 65536 bytes of memory") << item;
        EXPECT_TRUE(std::holds_alternative<nlohmann::json>(read_json(repeated(item, 100), small))) << item;
    }
}

// What real replies of the stack hold stays far inside the default budget.
TEST(JsonRead, RealRepliesFitTheBudget) {
    const std::string entry =
        R"({"txid":"9f2c4e7a1b3d5f60718293a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4","fee":1200,"size":250,)"
        R"("from":"vorq1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq9a7c","amount":125000000,"nonce":17})";
    const auto mempool = read_json(R"({"transactions":)" + repeated(entry, 100'000) + "}");
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(mempool));
    EXPECT_EQ(std::get<nlohmann::json>(mempool)["transactions"].size(), 100'000u);
}

}  // namespace
}  // namespace vorq
