// The bounded reader of outside JSON: never an exception, a depth limit, and a limit on the heap of
// the whole process that stops a value while it is built, counting every value still held.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "vorq/heap_gauge.hpp"
#include "vorq/json_read.hpp"

namespace vorq {
namespace {

using Kind = JsonReadFailure::Kind;

JsonReadFailure failure_of(std::string_view text, const JsonReadOptions& limits = {}) {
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
    ASSERT_TRUE(std::holds_alternative<JsonValue>(read));
    EXPECT_EQ(std::get<JsonValue>(read)->dump(), R"({"a":{},"b":[1,-2,3.5,"x",null,true]})");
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
    EXPECT_TRUE(std::holds_alternative<JsonValue>(read_json("[18446744073709551615,1.7976931348623157e308]")));
}

// The library's messages quote the text they read; a long one is cut to its excerpt, so a hostile
// reply of megabytes gives a message of a line. A short one is quoted whole.
TEST(JsonRead, SyntaxFailuresQuoteAnExcerptOfWhatWasRead) {
    const std::string a100(100, 'a');
    const std::string quoted = "it's 'quoted' " + a100 + " text";
    const struct {
        std::string text, message;
    } cases[] = {
        {std::string(400, '9'),
         "number overflow parsing '" + std::string(32, '9') + "\u2026" + std::string(32, '9') + "'"},
        {"\"" + a100 + "\x01\"",
         "parse error at line 1, column 102: syntax error while parsing value - invalid string: control character "
         "U+0001 (SOH) must be escaped to \\u0001; last read: '\"" + std::string(31, 'a') + "\u2026" +
             std::string(24, 'a') + "<U+0001>'"},
        {"[1 \"" + quoted,
         "parse error at line 1, column " + std::to_string(quoted.size() + 5) +
             ": syntax error while parsing array - invalid string: missing closing quote; last read: '\"" +
             quoted.substr(0, 31) + "\u2026" + quoted.substr(quoted.size() - 32) + "'; expected ']'"},
        // Short texts are quoted whole, quotes of their own included.
        {"\"a\x01\"",
         "parse error at line 1, column 3: syntax error while parsing value - invalid string: control character "
         "U+0001 (SOH) must be escaped to \\u0001; last read: '\"a<U+0001>'"},
        {"[1 \"it's",
         "parse error at line 1, column 9: syntax error while parsing array - invalid string: missing closing quote; "
         "last read: '\"it's'; expected ']'"},
    };
    for (const auto& c : cases) {
        const JsonReadFailure failure = failure_of(c.text);
        EXPECT_EQ(failure.kind, Kind::syntax) << c.text.substr(0, 80);
        EXPECT_EQ(failure.message, c.message);
    }
    // Megabytes of digits give a message of a line.
    EXPECT_LT(failure_of(std::string(std::size_t{1} << 20, '1')).message.size(), 100u);
}

TEST(JsonRead, NestingDeeperThanTheLimitIsRefusedWhereItStarts) {
    const JsonReadOptions limits{.max_depth = 3};
    EXPECT_TRUE(std::holds_alternative<JsonValue>(read_json("[[[1]]]", limits)));
    const JsonReadFailure failure = failure_of("[[[\n[1]]]]", limits);
    EXPECT_EQ(failure.kind, Kind::too_deep);
    EXPECT_EQ(failure.message, "recursion limit exceeded at line 2 column 1");
}

// The heap counted is the program's own: a block is in it while it lives, and only then.
TEST(HeapGauge, CountsBlocksWhileTheyLive) {
    const std::size_t before = heap_in_use();
    auto block = std::make_unique<char[]>(std::size_t{1} << 20);
    EXPECT_GE(heap_in_use(), before + (std::size_t{1} << 20));
    block.reset();
    EXPECT_LT(heap_in_use(), before + 4096);
}

// A limit a little above what the process holds now, with room for three times `text` (more than
// the reader keeps for the library's copies of the short tokens these texts hold), so only what
// the value itself builds can reach it.
JsonReadOptions tight_limit(std::string_view text, std::size_t room) {
    return JsonReadOptions{.heap_limit = heap_in_use() + 3 * text.size() + room};
}

// The heap is looked at as every kind of value is built, so the limit stops each shape of hostile
// reply, and the same shape smaller reads.
TEST(JsonRead, TheHeapLimitStopsEveryShape) {
    for (const char* item : {"{}", "[]", "\"\"", "0", "{\"k\":{}}", "\"a string longer than fifteen bytes\""}) {
        const std::string text = repeated(item, 20'000);
        const JsonReadFailure failure = failure_of(text, tight_limit(text, 64 * 1024));
        EXPECT_EQ(failure.kind, Kind::over_heap_limit) << item;
        EXPECT_EQ(failure.message.substr(0, 30), "JSON value would take vorq pas") << item;
        const std::string small = repeated(item, 100);
        EXPECT_TRUE(std::holds_alternative<JsonValue>(read_json(small, tight_limit(small, 64 * 1024)))) << item;
    }
    // A process already past the limit reads nothing.
    const auto held = std::make_unique<char[]>(std::size_t{2} << 20);
    const JsonReadFailure failure = failure_of("[]", JsonReadOptions{.heap_limit = std::size_t{1} << 20});
    EXPECT_EQ(failure.message, "JSON value would take vorq past 1 MiB of memory");
}

// The limit is the process's, not one value's: a value still held leaves less room for the next,
// and its room comes back when it goes.
TEST(JsonRead, ValuesStillHeldCountAgainstTheNextRead) {
    const std::string text = repeated("{\"k\":1}", 20'000);
    const std::size_t base = heap_in_use();
    auto first = read_json(text);
    ASSERT_TRUE(std::holds_alternative<JsonValue>(first));
    const std::size_t one_value = heap_in_use() - base;
    // Room for one such value and what reading it takes in passing, beside what the process held
    // before.
    const JsonReadOptions room_for_one{.heap_limit = base + one_value + one_value / 2};
    EXPECT_EQ(failure_of(text, room_for_one).kind, Kind::over_heap_limit);
    first = JsonValue();
    EXPECT_TRUE(std::holds_alternative<JsonValue>(read_json(text, room_for_one)));
}

// Bytes that are not UTF-8 are refused, or read as U+FFFD when asked; the mended copy must fit the
// heap before it is made.
TEST(JsonRead, InvalidUtf8IsRefusedOrMended) {
    const std::string text = "[\"a\xff\xfe\"]";
    EXPECT_EQ(failure_of(text).kind, Kind::syntax);
    const auto mended = read_json(text, JsonReadOptions{.invalid_utf8 = InvalidUtf8::mend});
    ASSERT_TRUE(std::holds_alternative<JsonValue>(mended));
    EXPECT_EQ((*std::get<JsonValue>(mended))[0], "a\ufffd\ufffd");

    const std::string wide = "\"" + std::string(100'000, '\xff') + "\"";
    // Room for three times the text as it came, not for its mended copy (three bytes for each) and
    // the library's copies of the one string it holds.
    const JsonReadOptions no_room{.heap_limit = heap_in_use() + 3 * wide.size() + 1024,
                                  .invalid_utf8 = InvalidUtf8::mend};
    EXPECT_EQ(failure_of(wide, no_room).kind, Kind::over_heap_limit);
}

// The heap the process holds while a text is read and while its value is freed again (the JSON
// library frees a value through a vector of its children) stays within the limit, for every shape:
// arrays of many small values, nested ones, many members, and single overlong tokens, which the
// library copies several times while it reads and reports them.
TEST(JsonRead, ReadingAndFreeingStayWithinTheLimit) {
    std::string members = "{";
    for (int i = 0; i < 150'000; ++i) members += (i > 0 ? ",\"" : "\"") + std::to_string(1'000'000 + i) + "\":1";
    members += "}";
    const std::string numbers = repeated("0", 150'000);
    const struct {
        const char* shape;
        std::string text;
    } cases[] = {
        {"objects", repeated("{}", 200'000)},
        {"strings", repeated("\"\"", 200'000)},
        {"numbers", repeated("0", 300'000)},
        {"numbers, then strings", numbers.substr(0, numbers.size() - 1) + "," + repeated("\"\"", 150'000).substr(1)},
        {"members", members},
        {"nested", "[" + repeated("0", 300'000) + "]"},
        {"long number", std::string(std::size_t{1} << 20, '1')},
        {"long string ending in a control character", "\"" + std::string(std::size_t{1} << 20, 'a') + "\x01\""},
        {"long string", "\"" + std::string(std::size_t{1} << 20, 'a') + "\""},
    };
    // What one step of the reader may take past its last look: a value's own small blocks.
    constexpr std::size_t k_step = 1024;
    for (const auto& c : cases) {
        for (const std::size_t room : {std::size_t{1} << 20, std::size_t{4} << 20, std::size_t{16} << 20}) {
            const std::size_t limit = heap_in_use() + room;
            reset_heap_peak();
            { const auto read = read_json(c.text, JsonReadOptions{.heap_limit = limit}); }
            EXPECT_LE(heap_peak(), limit + k_step) << c.shape << ", room " << room;
        }
    }
}

// The reader's model of the library reads every text as the library does (the reader checks, at
// every value, that the library hands it the token the model read ahead), and asks at each look
// for at least what the library then takes: texts that end at every kind of token and refusal.
TEST(JsonRead, LooksAskForWhatTheLibraryTakes) {
    const std::string long_text(std::size_t{1} << 16, 'a');
    const std::string cases[] = {
        "\xEF\xBB\xBF[1]", "\xEF\xBB[1]", "\xEF", "[1]" + std::string(1, '\0') + "x", "[" + std::string(1, '\0'),
        "-", "-x", "01", "1.", "1.x", "1e", "1e+", "1E-2", "-0.0e0", "0.000123e310", "1e308", "2e308", "1.5e308",
        "[1e309]", "[1e-99999999999999999999]", std::string(309, '9'), "0." + std::string(400, '0') + "1e400",
        "tru", "nul", "falsy", "[true,false,null]", "x", "[1 2]", "{\"a\" 1}", "{\"a\":1,}", "{1:2}", "[1,]",
        "\"\\u00e9\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ud83dx\"", "\"\\ud83d\\u0041\"", "\"\\ude00\"", "\"\\u12\"",
        "\"\\q\"", "\"\xC3\"", "\"\xE0\x80\x80\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xF0\x9F\x98\x80\"",
        "\"" + long_text + "\"", "\"" + long_text, "\"" + long_text + "\x1f\"", "[\"" + long_text + "\" \"" +
        long_text + "\"]", "{\"" + long_text + "\":\"" + long_text + "\"}", "[" + long_text + "]",
        std::string(1 << 16, '1') + ".5", "[" + std::string(1 << 16, '\t') + "x]", "{}" + std::string(1 << 16, ' '),
        "[1,\r\n" + std::string(1 << 16, '\n'), "{} \"" + long_text + "\"",
    };
    constexpr std::size_t k_step = 1024;
    for (const std::string& text : cases) {
        std::size_t asked = 0;
        reset_heap_peak();
        bool read = false;
        {
            const auto value = read_json(text, JsonReadOptions{.heap_limit = SIZE_MAX, .most_heap_asked = &asked});
            read = std::holds_alternative<JsonValue>(value);
        }
        EXPECT_EQ(read, nlohmann::json::accept(text)) << text.substr(0, 40);
        EXPECT_GE(asked + k_step, heap_peak()) << text.substr(0, 40);
    }
}

constexpr std::size_t k_mib = std::size_t{1} << 20;
// A node reply line within its cap.
constexpr std::size_t k_line = 16 * k_mib - 64;

// A node's reply line around `result`.
std::string node_reply(std::string_view result) {
    return std::string(R"({"id":1,"jsonrpc":"2.0","result":)").append(result).append("}");
}

// `item` repeated in an array (or between `head` and `tail`) up to `size` bytes.
std::string filled(std::string_view item, std::size_t size, std::string_view head = "[", std::string_view tail = "]") {
    std::string text(head);
    text.reserve(size);
    while (text.size() + item.size() + 1 + tail.size() <= size) {
        if (text.size() > head.size()) text += ',';
        text += item;
    }
    return text.append(tail);
}

struct Shape {
    const char* name;
    std::function<std::string()> text;
    InvalidUtf8 invalid_utf8 = InvalidUtf8::refuse;
};

// The limit refuses only what would pass it. Each shape is read under the default limit, and again
// with none where that one refuses it; its real peak (through reading and freeing, beside what the
// process held before: the text, the test's own) is set beside the most heap the reader's looks
// asked for, the least limit under which it reads the text: that never falls behind the peak and
// runs ahead of it by at most a quarter. Only a shape whose real peak passes 120 MiB is refused.
void expect_refused_only_past_its_peak(const Shape& shape) {
    // What a step of the reader may take past its look: a value's own small blocks.
    constexpr std::size_t k_step = 1024;
    const std::string text = shape.text();
    const auto measure = [&](std::size_t limit, std::size_t& asked) {
        asked = 0;
        reset_heap_peak();
        const auto read = read_json(
            text, JsonReadOptions{.heap_limit = limit, .invalid_utf8 = shape.invalid_utf8, .most_heap_asked = &asked});
        const auto* failure = std::get_if<JsonReadFailure>(&read);
        return failure != nullptr && failure->kind == Kind::over_heap_limit;
    };
    std::size_t asked = 0;
    // What the default limit lets be read was read as with no limit.
    const bool refused = measure(k_json_heap_limit, asked);
    if (refused) static_cast<void>(measure(SIZE_MAX, asked));
    const std::size_t peak = heap_peak();
    EXPECT_GE(asked + k_step, peak) << shape.name;
    EXPECT_LE(asked, peak + peak / 4) << shape.name << ": asked " << asked / k_mib << " MiB, peak " << peak / k_mib;
    if (refused) {
        EXPECT_GT(peak, 120 * k_mib) << shape.name << " was refused";
    }
}

// Replies that fit, which a node or a service sends whole: strings that fill a node's reply line,
// and a service's list with one long text.
TEST(JsonRead, LongTextsThatFitAreRead) {
    const Shape shapes[] = {
        {"a string filling the line", [] { return node_reply("\"" + std::string(k_line - 42, 'a') + "\""); }},
        {"a 15 MiB hex string", [] { return node_reply("\"" + std::string(15 * k_mib, 'f') + "\""); }},
        {"an object of one 15 MiB member",
         [] { return node_reply(R"({"k":")" + std::string(15 * k_mib, 'c') + "\"}"); }},
        {"a worker named in 15 MiB",
         [] { return R"([{"worker_id":")" + std::string(15 * k_mib, 'w') + R"(","reputation":4.5}])"; }},
    };
    for (const Shape& shape : shapes) expect_refused_only_past_its_peak(shape);
}

// Arrays of millions of numbers, whose block grows past 2 Mi values to 4 Mi: a node's result, and a
// service's series one level down.
TEST(JsonRead, ArraysOfMillionsOfNumbersAreRead) {
    const Shape shapes[] = {
        {"4 M numbers", [] { return node_reply(filled("0", 8'000'000)); }},
        {"a series of 2.2 M numbers", [] { return filled("0", 6'600'000, R"({"series":[)", "]}"); }},
    };
    for (const Shape& shape : shapes) expect_refused_only_past_its_peak(shape);
}

// Single tokens of hostile replies: ones the library refuses (which costs it copies of the token),
// invalid UTF-8 read as U+FFFD, and a refusal after megabytes of tabs, which the library quotes at
// eight bytes each.
TEST(JsonRead, CostlyTokensAreRefusedOnlyPastTheirPeak) {
    const Shape shapes[] = {
        {"a number of 4 MiB", [] { return node_reply(std::string(4 * k_mib, '1')); }},
        {"a string ending in U+0001", [] { return node_reply("\"" + std::string(4 * k_mib, 'a') + "\x01\""); }},
        {"bytes that are not UTF-8", [] { return node_reply("\"" + std::string(2 * k_mib, '\xff') + "\""); },
         InvalidUtf8::mend},
        {"a refusal after 2 MiB of tabs", [] { return node_reply(std::string(2 * k_mib, '\t') + "x"); }},
    };
    for (const Shape& shape : shapes) expect_refused_only_past_its_peak(shape);
}

// The costly values of hostile replies: empty strings, objects, members, numbers, nesting and wide
// objects.
TEST(JsonRead, CostlyValuesAreRefusedOnlyPastTheirPeak) {
    const Shape shapes[] = {
        {"empty strings", [] { return node_reply(filled(R"("")", k_mib)); }},
        {"empty objects", [] { return node_reply(filled("{}", k_mib)); }},
        {"members holding objects", [] { return node_reply(filled(R"({"":{}})", k_mib)); }},
        {"numbers, then empty strings",
         [] { return node_reply(filled(R"("")", 2 * k_mib, "[" + filled("0", 300'000, "", "") + ",")); }},
        {"nested arrays", [] { return node_reply(filled("[[0],[]]", k_mib)); }},
        {"deep nesting", [] { return node_reply(filled(std::string(100, '[') + std::string(100, ']'), k_mib)); }},
        {"200 000 members",
         [] {
             std::string text = "{";
             for (int i = 0; i < 200'000; ++i) text += fmt::format(R"({}"{:06x}":1)", i > 0 ? "," : "", i);
             return node_reply(text + "}");
         }},
    };
    for (const Shape& shape : shapes) expect_refused_only_past_its_peak(shape);
}

// What real replies of the stack hold stays far inside the default budget.
TEST(JsonRead, RealRepliesFitTheBudget) {
    const std::string entry =
        R"({"txid":"9f2c4e7a1b3d5f60718293a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4","fee":1200,"size":250,)"
        R"("from":"vorq1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq9a7c","amount":125000000,"nonce":17})";
    const auto mempool = read_json(R"({"transactions":)" + repeated(entry, 100'000) + "}");
    ASSERT_TRUE(std::holds_alternative<JsonValue>(mempool));
    EXPECT_EQ((*std::get<JsonValue>(mempool))["transactions"].size(), 100'000u);
}

}  // namespace
}  // namespace vorq
