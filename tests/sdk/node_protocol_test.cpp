// The node client's pure parts: error messages, the `error` member reader, the debug form of
// ids, lossy UTF-8 decoding, white-space trimming, id texts and the reading of one reply line.
#include <gtest/gtest.h>

#include <string>

#include "vorq/heap_gauge.hpp"
#include "vorq/json_read.hpp"
#include "vorq/node.hpp"
#include "vorq/node_protocol.hpp"

namespace vorq {
namespace {

using nlohmann::json;

// Each kind has its own prefix: "I/O:" and "JSON:" before the inner text, and the method in
// backticks with the code in brackets for a node error. An id mismatch shows the received id in
// the debug form checked by JsonDebugForm, wrapped in "Some(...)", and a time-out gives the phase
// and its limit in milliseconds.
TEST(NodeRpcError, MessagesPerKind) {
    const struct {
        NodeRpcError error;
        std::string message;
    } cases[] = {
        {NodeRpcError::Io{IoError{IoErrorKind::Other, "could not resolve to any address"}},
         "I/O: could not resolve to any address"},
        {NodeRpcError::Json{"expected value at line 1 column 1"}, "JSON: expected value at line 1 column 1"},
        {NodeRpcError::NodeRpc{"getBlock", -32601, "Method not found", std::nullopt},
         "RPC `getBlock` failed [-32601]: Method not found"},
        {NodeRpcError::NodeRpcMalformed{"getBlock", JsonValue(json("oops"))}, "RPC `getBlock` returned non-object error: \"oops\""},
        {NodeRpcError::ResponseLineTooLong{16777216}, "RPC line exceeded max length (16777216 bytes)"},
        {NodeRpcError::EmptyResponseLine{}, "unexpected empty RPC response from node"},
        {NodeRpcError::InvalidRpcEnvelope{"unsupported jsonrpc version \"1.0\""},
         "invalid JSON-RPC response: unsupported jsonrpc version \"1.0\""},
        {NodeRpcError::RpcIdMismatch{1, JsonValue(json(7))}, "JSON-RPC id mismatch: expected 1, got Some(Number(7))"},
        {NodeRpcError::RpcIdMismatch{2, JsonValue(json(true))}, "JSON-RPC id mismatch: expected 2, got Some(Bool(true))"},
        {NodeRpcError::Timeout{"tcp_connect", 15000}, "operation timed out during tcp_connect (limit 15000 ms)"},
        {NodeRpcError::Timeout{"rpc_request", 90000}, "operation timed out during rpc_request (limit 90000 ms)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

// A node's text or value in a message is quoted as its excerpt: its first and last 32 characters
// around "…", whatever its size.
TEST(NodeRpcError, LongValuesFromTheNodeAreQuotedAsExcerpts) {
    // The ellipsis character joins the kept start and end of a value that is too long.
    const std::string mark = "\u2026";
    // long_text is 10,010 characters long. As a plain error message its excerpt keeps "head:" plus
    // 27 dashes in front and 27 dashes plus ":tail" at the end, which is 32 characters on each
    // side.
    const std::string long_text = "head:" + std::string(10'000, '-') + ":tail";
    json many = json::array();
    for (int i = 0; i < 100'000; ++i) many.push_back(i);
    json members = json::object();
    for (int i = 0; i < 1000; ++i) members["k" + std::to_string(1000 + i)] = i;
    // The excerpt is taken from the rendered value. A JSON string keeps its quotes, so only 26
    // dashes fit beside `"head:`. Array texts count digits and commas: "[0,…,13" is 32 characters.
    // For a mismatched id the 32 are counted from "String(", outside of which "Some(" stays whole,
    // so 19 dashes follow `String("head:` and 25 dashes precede `:tail")`.
    const struct {
        NodeRpcError error;
        std::string message;
    } cases[] = {
        {NodeRpcError::NodeRpc{"m", -1, long_text, std::nullopt},
         "RPC `m` failed [-1]: head:" + std::string(27, '-') + mark + std::string(27, '-') + ":tail"},
        {NodeRpcError::NodeRpcMalformed{"m", JsonValue(json(long_text))},
         "RPC `m` returned non-object error: \"head:" + std::string(26, '-') + mark + std::string(26, '-') + ":tail\""},
        {NodeRpcError::NodeRpcMalformed{"m", JsonValue(many)},
         "RPC `m` returned non-object error: [0,1,2,3,4,5,6,7,8,9,10,11,12,13" + mark +
             "4,99995,99996,99997,99998,99999]"},
        {NodeRpcError::RpcIdMismatch{1, JsonValue(json(long_text))},
         "JSON-RPC id mismatch: expected 1, got Some(String(\"head:" + std::string(19, '-') + mark +
             std::string(25, '-') + ":tail\"))"},
        {NodeRpcError::RpcIdMismatch{1, JsonValue(members)},
         "JSON-RPC id mismatch: expected 1, got Some(Object {\"k1000\": Number(0), \"k10" + mark +
             "mber(998), \"k1999\": Number(999)})"},
    };
    // quoted_debug cuts the raw text first, "\n" plus "head:" plus 26 dashes making 32, and only
    // then escapes and quotes it. That is why its front shows one more printed character than the
    // JSON string case above.
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
    // The envelope's reason quotes the version text's excerpt, escaped.
    EXPECT_EQ(quoted_debug("\n" + long_text),
              "\"\\nhead:" + std::string(26, '-') + mark + std::string(27, '-') + ":tail\"");
}

// node_rpc_failure puts the node's host and port into the top message. The causes list the
// NodeRpcError's message and then, for an I/O error, the inner system text as a further cause. An
// RPC error adds only its own message.
TEST(NodeRpcError, CauseChains) {
    const NodeRpcError io = NodeRpcError::Io{IoError{IoErrorKind::ConnectionRefused, "Connection refused (os error 111)"}};
    const Error e = node_rpc_failure("10.0.0.1", 8545, io);
    EXPECT_EQ(e.message(), "Cannot reach node at 10.0.0.1:8545");
    EXPECT_EQ(e.causes(), (std::vector<std::string>{"I/O: Connection refused (os error 111)", "Connection refused (os error 111)"}));
    // report() prints the message, a blank line, "Caused by:", and then each cause numbered from 0
    // and indented four spaces.
    EXPECT_EQ(e.report(),
              "Error: Cannot reach node at 10.0.0.1:8545\n\nCaused by:\n"
              "    0: I/O: Connection refused (os error 111)\n    1: Connection refused (os error 111)\n");

    const Error rpc = node_rpc_failure("h", 1, NodeRpcError::NodeRpc{"m", 3, "x", std::nullopt});
    EXPECT_EQ(rpc.causes(), std::vector<std::string>{"RPC `m` failed [3]: x"});
}

// Connection-level I/O failures that may pass (refused, reset, broken pipe, timed out,
// interrupted) and both time-out phases are retryable. A write of zero bytes, a failed resolution
// reported as Other, and any problem with the reply's content are not.
TEST(NodeRpcError, RetryableKinds) {
    const struct {
        NodeRpcError error;
        bool retryable;
    } cases[] = {
        {NodeRpcError::Io{IoError{IoErrorKind::ConnectionRefused, ""}}, true},
        {NodeRpcError::Io{IoError{IoErrorKind::ConnectionReset, ""}}, true},
        {NodeRpcError::Io{IoError{IoErrorKind::BrokenPipe, ""}}, true},
        {NodeRpcError::Io{IoError{IoErrorKind::TimedOut, ""}}, true},
        {NodeRpcError::Io{IoError{IoErrorKind::Interrupted, ""}}, true},
        {NodeRpcError::Io{IoError{IoErrorKind::WriteZero, ""}}, false},
        {NodeRpcError::Io{IoError{IoErrorKind::Other, "could not resolve to any address"}}, false},
        {NodeRpcError::Timeout{"tcp_connect", 1}, true},
        {NodeRpcError::Timeout{"rpc_request", 1}, true},
        {NodeRpcError::Json{"x"}, false},
        {NodeRpcError::NodeRpc{"m", 1, "x", std::nullopt}, false},
        {NodeRpcError::ResponseLineTooLong{1}, false},
        {NodeRpcError::EmptyResponseLine{}, false},
        {NodeRpcError::RpcIdMismatch{1, JsonValue(json(2))}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.is_retryable(), c.retryable) << c.error.message();
}

// Two forms decode: an object with code and message, or an array of two or three elements. The
// code must be an integer token within int64, so 2^63 and the float spellings 1.0 and 1e2 fail,
// and the message must be a string. A null data counts as absent, extra object members such as
// details are ignored, and arrays of one or four elements fail.
TEST(RpcErrorBody, Decoding) {
    const struct {
        const char* text;
        std::optional<std::int64_t> code;  // nothing: decoding fails
        std::string message;
        std::optional<json> data;
    } cases[] = {
        {R"({"code":-32601,"message":"Method not found"})", -32601, "Method not found", std::nullopt},
        {R"({"code":1,"message":"m","data":null,"details":[1]})", 1, "m", std::nullopt},
        {R"({"code":1,"message":"m","data":{"k":2}})", 1, "m", json{{"k", 2}}},
        {R"({"code":9223372036854775807,"message":"m"})", INT64_MAX, "m", std::nullopt},
        {R"({"code":-9223372036854775808,"message":"m"})", INT64_MIN, "m", std::nullopt},
        {R"([-1,"bad"])", -1, "bad", std::nullopt},
        {R"([-1,"bad",[3]])", -1, "bad", json::array({3})},
        {R"([-1,"bad",null])", -1, "bad", std::nullopt},
        {R"({"code":9223372036854775808,"message":"m"})", std::nullopt, "", std::nullopt},
        {R"({"code":1.5,"message":"m"})", std::nullopt, "", std::nullopt},
        {R"({"code":1.0,"message":"m"})", std::nullopt, "", std::nullopt},
        {R"({"code":1e2,"message":"m"})", std::nullopt, "", std::nullopt},
        {R"({"code":"1","message":"m"})", std::nullopt, "", std::nullopt},
        {R"({"code":1,"message":2})", std::nullopt, "", std::nullopt},
        {R"({"message":"m"})", std::nullopt, "", std::nullopt},
        {R"({"code":1})", std::nullopt, "", std::nullopt},
        {R"([-1])", std::nullopt, "", std::nullopt},
        {R"([-1,"a",null,4])", std::nullopt, "", std::nullopt},
        {R"("boom")", std::nullopt, "", std::nullopt},
        {R"(5)", std::nullopt, "", std::nullopt},
        {R"(true)", std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto body = decode_rpc_error_body(json::parse(c.text));
        ASSERT_EQ(body.has_value(), c.code.has_value());
        if (!body) continue;
        EXPECT_EQ(body->code, *c.code);
        EXPECT_EQ(body->message, c.message);
        EXPECT_EQ(body->data, c.data);
    }
}

TEST(JsonDebugForm, EveryType) {
    const struct {
        const char* text;
        const char* debug;
    } cases[] = {
        {"null", "Null"},
        {"false", "Bool(false)"},
        {"7", "Number(7)"},
        {"-3", "Number(-3)"},
        {"1.0", "Number(1.0)"},
        {"0.25", "Number(0.25)"},
        {R"("a\"b\\c\n\t\r\u0000\u001b\u007f é")", R"(String("a\"b\\c\n\t\r\0\u{1b}\u{7f} é"))"},
        {"[]", "Array []"},
        {R"([1,"x",[null]])", R"(Array [Number(1), String("x"), Array [Null]])"},
        {"{}", "Object {}"},
        {R"({"b":1,"a\"":{"c":true}})", R"(Object {"a\"": Object {"c": Bool(true)}, "b": Number(1)})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_debug_form(json::parse(c.text)), c.debug) << c.text;
}

// request_line adds jsonrpc "2.0" to the id, method and params and ends the line with "\n", with
// keys in sorted order.
TEST(NodeProtocol, RequestLineBytes) {
    const auto line = request_line(3, "getBlockByHeight", json{{"height", 10}});
    ASSERT_TRUE(std::holds_alternative<std::string>(line));
    EXPECT_EQ(std::get<std::string>(line), "{\"id\":3,\"jsonrpc\":\"2.0\",\"method\":\"getBlockByHeight\",\"params\":{\"height\":10}}\n");
    // Params holding a lone lead byte cannot be serialized as JSON, so request_line returns the
    // error alternative instead of a line.
    EXPECT_TRUE(std::holds_alternative<NodeRpcError>(request_line(1, "m", json("\xc3"))));
}

// An invalid byte sequence is replaced by U+FFFD once per maximal invalid part. A valid but
// truncated prefix such as "\xe2\x82" gives one replacement, while bytes that can never start a
// valid sequence give one each.
TEST(NodeProtocol, LossyUtf8) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain \u00e9\u20ac\U0001F600", "plain \u00e9\u20ac\U0001F600"},
        {"a\xff" "b", "a\ufffd" "b"},
        {"\xe2\x82", "\ufffd"},                         // cut sequence: one replacement
        {"\xf0\x9f\x98" "x", "\ufffd" "x"},
        {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},         // surrogate: lead byte alone is invalid
        {"\xc0\x80", "\ufffd\ufffd"},                   // overlong
        {"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
        {"\xe2\x28\xa1", "\ufffd(\ufffd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
        // utf8_lossy_size predicts the decoded byte count, and each case checks that it matches
        // the real output.
        EXPECT_EQ(utf8_lossy_size(c.in), c.out.size());
    }
}

// Both ends are trimmed of Unicode white space, including ideographic, no-break and narrow
// no-break spaces, line and paragraph separators and NEL. Inner spaces are kept.
TEST(NodeProtocol, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_white_space(" \t\r\n\v\f{}\r\n"), "{}");
    EXPECT_EQ(trim_white_space("\u3000\u00a0\u2028x y\u2029\u0085\u202f"), "x y");
    EXPECT_EQ(trim_white_space("\u200bx"), "\u200bx");  // zero-width space is not white space
    EXPECT_EQ(trim_white_space(" \u3000 "), "");
    // A multi-byte sequence cut short at the end is left untouched rather than read past.
    EXPECT_EQ(trim_white_space("\xe2\x80"), "\xe2\x80");  // never reads past the text
}

// read_id_text accepts decimal digits with at most one leading plus and any number of leading
// zeros. It rejects white space, a minus sign, a fraction and anything past uint64. OneReplyLine
// relies on this to accept the string id "+1".
TEST(NodeProtocol, IdTexts) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"1", 1},   {"+1", 1},   {"001", 1},  {"18446744073709551615", UINT64_MAX},
        {"", std::nullopt},     {"+", std::nullopt},   {"-1", std::nullopt}, {" 1", std::nullopt},
        {"1 ", std::nullopt},   {"++1", std::nullopt}, {"1.0", std::nullopt}, {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_id_text(c.text), c.value) << c.text;
}

// read_json_text returns a value or an error text. White space may surround one value, but
// trailing text or a second value fails.
TEST(NodeProtocol, JsonReaderRejectsTrailingTextAndDeepNesting) {
    EXPECT_TRUE(std::holds_alternative<JsonValue>(read_json_text(" {\"a\":[1]} \r\n\t")));
    EXPECT_TRUE(std::holds_alternative<std::string>(read_json_text("{} x")));
    EXPECT_TRUE(std::holds_alternative<std::string>(read_json_text("{}{}")));
    EXPECT_TRUE(std::holds_alternative<std::string>(read_json_text("")));
    // A number beyond double range is an error rather than infinity.
    EXPECT_TRUE(std::holds_alternative<std::string>(read_json_text("[1e400]")));
    EXPECT_TRUE(std::holds_alternative<JsonValue>(read_json_text(std::string(127, '[') + std::string(127, ']'))));
    const auto deep = read_json_text("{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}");
    ASSERT_TRUE(std::holds_alternative<std::string>(deep));
    // `{"a":` fills columns 1 to 5, so column 132 holds the 127th array, which is the 128th nested
    // level counting the object. The 127 bare arrays above stay one level short of that.
    EXPECT_EQ(std::get<std::string>(deep), "recursion limit exceeded at line 1 column 132");
    // Deep nesting is found without building anything deep: a hostile million levels is cheap.
    EXPECT_TRUE(std::holds_alternative<std::string>(read_json_text(std::string(1000000, '['))));
}

// The reply line is trimmed and rejected if empty, decoded lossily, and then parsed. The id may be
// absent, a number, or numeric text. A jsonrpc member may be absent but must otherwise be "2.0".
// An error member becomes NodeRpc when it decodes and NodeRpcMalformed when it does not. A reply
// that is not an object yields a null result.
TEST(NodeProtocol, OneReplyLine) {
    using Kind = NodeRpcError::Kind;
    const struct {
        std::string line;
        std::optional<json> result;  // nothing: the line fails with `kind`
        Kind kind;
        std::string message;
    } cases[] = {
        {"{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"height\":7}}\n", json{{"height", 7}}, Kind::Json, ""},
        {"\u3000{\"id\":\"+1\",\"result\":[]}\r\n", json::array(), Kind::Json, ""},
        {"{\"result\":\"a\xff\"}", json("a\ufffd"), Kind::Json, ""},  // invalid bytes decoded lossily
        {"[1,2]\n", json(nullptr), Kind::Json, ""},
        {"", std::nullopt, Kind::EmptyResponseLine, "unexpected empty RPC response from node"},
        {" \t\r\u2028\n", std::nullopt, Kind::EmptyResponseLine, "unexpected empty RPC response from node"},
        {"{\"id\":2,\"result\":1}\n", std::nullopt, Kind::RpcIdMismatch,
         "JSON-RPC id mismatch: expected 1, got Some(Number(2))"},
        {"{\"jsonrpc\":\"1.0\",\"result\":1}", std::nullopt, Kind::InvalidRpcEnvelope,
         "invalid JSON-RPC response: unsupported jsonrpc version \"1.0\""},
        {"{\"id\":1,\"error\":{\"code\":-32601,\"message\":\"Method not found\"}}\n", std::nullopt, Kind::NodeRpc,
         "RPC `getBlock` failed [-32601]: Method not found"},
        {"{\"error\":\"oops\"}", std::nullopt, Kind::NodeRpcMalformed, "RPC `getBlock` returned non-object error: \"oops\""},
        {"{\"result\":1} x\n", std::nullopt, Kind::Json,
         "JSON: parse error at line 1, column 14: syntax error while parsing value - invalid literal; last read: '1} x'; "
         "expected end of input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(quoted_debug(c.line));
        // 1 is the id the reply must carry, and "getBlock" is the method name quoted in error
        // messages.
        const auto reply = read_reply_line(c.line, 1, "getBlock");
        if (c.result) {
            ASSERT_TRUE(std::holds_alternative<JsonValue>(reply)) << std::get<NodeRpcError>(reply).message();
            EXPECT_EQ(*std::get<JsonValue>(reply), *c.result);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<NodeRpcError>(reply));
        EXPECT_EQ(std::get<NodeRpcError>(reply).kind(), c.kind);
        EXPECT_EQ(std::get<NodeRpcError>(reply).message(), c.message);
    }
}

// The members a failure carries (an error's `data`, an undecodable `error`, a mismatched `id`) move
// into it from the reply: reading the line costs the heap no more than reading its JSON alone,
// whatever their size. The `data` stays whole.
TEST(NodeProtocol, FailuresTakeTheReplysMembersWithoutACopy) {
    // The 50,000 small objects make any copy of a member show up clearly in the heap peak.
    std::string large = "[";
    for (int i = 0; i < 50'000; ++i) large += i > 0 ? ",{\"k\":[1,2]}" : "{\"k\":[1,2]}";
    large += "]";
    const std::string lines[] = {
        R"({"id":1,"error":{"code":-1,"message":"m","data":)" + large + "}}",
        R"({"id":1,"error":[-1,"m",)" + large + "]}",
        R"({"id":1,"error":)" + large + "}",
        R"({"id":)" + large + ",\"result\":1}",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.substr(0, 40));
        // Both peaks are measured from the same base. The first is parsing the line alone, and the
        // scope frees that parse before the reply is read.
        const std::size_t base = heap_in_use();
        std::size_t reading = 0;
        {
            reset_heap_peak();
            const auto json_alone = read_json(line);
            reading = heap_peak() - base;
        }
        reset_heap_peak();
        const auto reply = read_reply_line(line, 1, "m");
        // Reading the reply may exceed the plain parse by at most 64 KiB, so none of the large
        // members is duplicated.
        EXPECT_LE(heap_peak() - base, reading + 64 * 1024);
        ASSERT_TRUE(std::holds_alternative<NodeRpcError>(reply));
        // Only the object and array error forms decode to NodeRpc, and their data must still hold
        // all 50,000 elements.
        if (const auto* rpc = std::get<NodeRpcError>(reply).get<NodeRpcError::NodeRpc>()) {
            ASSERT_TRUE(rpc->data.has_value());
            EXPECT_EQ((*rpc->data)->size(), 50'000u);
        }
    }
}

}  // namespace
}  // namespace vorq
