// node_rpc_call against the fake node over real loopback sockets: request bytes, reply rules,
// every failure kind with its message and cause chain, and the retry rule with its pauses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "fake_node.hpp"
#include "vorq/heap_gauge.hpp"
#include "vorq/json_read.hpp"
#include "vorq/node.hpp"

namespace vorq {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::BlackholeListener;
using test::FakeConnection;
using test::FakeNode;
using test::FakeReply;
using Clock = std::chrono::steady_clock;
using Kind = NodeRpcError::Kind;

// Generous limits for calls that should succeed (sanitizer builds are slow), a short pause.
NodeRpcOptions test_options() {
    // Every other option keeps its default, so max_retries stays 2 and a failing retriable call
    // makes three attempts with pauses of 10 and 20 ms.
    NodeRpcOptions o;
    o.connect_timeout = 5s;
    o.request_timeout = 5s;
    o.retry_delay = 10ms;
    return o;
}

std::string address(std::uint16_t port) { return fmt::format("Cannot reach node at 127.0.0.1:{}", port); }

// 16777216 is 16 × 1024 × 1024 bytes; two retries mean three attempts in all.
TEST(NodeRpcCall, DefaultsAreTheProtocolLimits) {
    const NodeRpcOptions o;
    EXPECT_EQ(o.connect_timeout, 15000ms);
    EXPECT_EQ(o.request_timeout, 90000ms);
    EXPECT_EQ(o.retry_delay, 100ms);
    EXPECT_EQ(o.max_retry_delay, 5000ms);
    EXPECT_EQ(o.max_retries, 2U);
    EXPECT_EQ(o.max_line_bytes, 16777216U);
}

// A single fake node serves all three calls; each call opens its own connection.
TEST(NodeRpcCall, SendsOneCompactSortedLineAndReturnsTheResult) {
    FakeNode node;
    node.on("getChainInfo", json{{"chain_height", 12}});
    node.on("getBlock", json("block"));

    auto r = node_rpc_call(FakeNode::host(), node.port(), "getChainInfo", json::object(), test_options());
    ASSERT_TRUE(r.ok()) << r.error().report();
    EXPECT_EQ(*r, (json{{"chain_height", 12}}));

    const json params = {{"z", 1}, {"a", {{"y", "\u00e9"}, {"b", json::array({3, nullptr})}}}};
    ASSERT_TRUE(node_rpc_call(FakeNode::host(), node.port(), "getBlock", params, test_options()).ok());
    ASSERT_TRUE(node_rpc_call(FakeNode::host(), node.port(), "getBlock", json::array({1, 2}), test_options()).ok());

    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].line, "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"getChainInfo\",\"params\":{}}\n");
    // Counting confirms the line has no spaces: {"id":1, is 8 bytes, "jsonrpc":"2.0", 16,
    // "method":"getChainInfo", 24, "params":{} 11, plus the closing brace and LF, giving 61.
    EXPECT_EQ(requests[0].line.size(), 61U);
    // Every call is a new client: ids start again at 1.
    EXPECT_EQ(requests[1].line,
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"getBlock\",\"params\":{\"a\":{\"b\":[3,null],\"y\":\"\u00e9\"},\"z\":1}}\n");
    EXPECT_EQ(requests[2].line, "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"getBlock\",\"params\":[1,2]}\n");
}

TEST(NodeRpcCall, ResolvesHostNames) {
    // "localhost" may resolve to ::1 first, where nothing listens; the next address is tried.
    FakeNode node;
    node.on("getChainInfo", json(5));
    auto r = node_rpc_call("localhost", node.port(), "getChainInfo", json::object(), test_options());
    ASSERT_TRUE(r.ok()) << r.error().report();
    EXPECT_EQ(*r, json(5));
}

// Four threads each make five calls against one node: 20 successes are expected.
TEST(NodeRpcCall, CallsOnSeveralThreadsShareNothing) {
    FakeNode node;
    node.on("getChainInfo", json(1));
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                if (node_rpc_call(FakeNode::host(), node.port(), "getChainInfo", json::object(), test_options()).ok()) ++ok;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 20);
    // Every request carries id 1, so no id counter is shared between concurrent calls.
    for (const auto& request : node.requests()) EXPECT_EQ(request.id, json(1));
}

// One reply the node sends and the value node_rpc_call_detailed is expected to return for it.
struct AcceptedCase {
    const char* name;
    FakeReply reply;
    json expected;
};

// Non-object replies and objects without a result yield null rather than an error; string ids are
// accepted when they read as the integer 1 ("1", "+1", "001").
TEST(NodeRpcCall, AcceptedReplies) {
    // 31 is the most blank lines accepted before the reply; the rejected cases show 32 failing.
    const std::string blank31 = std::string(31, '\n');
    const AcceptedCase cases[] = {
        {"full envelope", FakeReply::result(5), json(5)},
        {"result alone", FakeReply::raw("{\"result\":5}\n"), json(5)},
        {"empty object", FakeReply::raw("{}\n"), json(nullptr)},
        {"array", FakeReply::raw("[1,2]\n"), json(nullptr)},
        {"bare number", FakeReply::raw("7\n"), json(nullptr)},
        {"bare string", FakeReply::raw("\"x\"\n"), json(nullptr)},
        {"bare null", FakeReply::raw("null\n"), json(nullptr)},
        {"no result member", FakeReply::raw("{\"id\":1,\"jsonrpc\":\"2.0\"}\n"), json(nullptr)},
        {"null result", FakeReply::result(nullptr), json(nullptr)},
        {"numeric jsonrpc", FakeReply::result(1).with_jsonrpc(2), json(1)},
        {"no jsonrpc", FakeReply::result(1).without_jsonrpc(), json(1)},
        {"null error", FakeReply::raw("{\"error\":null,\"id\":1,\"result\":3}\n"), json(3)},
        {"null id", FakeReply::result(1).with_id(nullptr), json(1)},
        {"no id", FakeReply::result(1).without_id(), json(1)},
        {"id string 1", FakeReply::result(1).with_id("1"), json(1)},
        {"id string +1", FakeReply::result(1).with_id("+1"), json(1)},
        {"id string 001", FakeReply::result(1).with_id("001"), json(1)},
        {"other members ignored", FakeReply::raw("{\"extra\":[1],\"result\":2}\n"), json(2)},
        {"31 blank lines", FakeReply::result(4).with_blank_lines(31, " \t\r\n"), json(4)},
        {"31 bare LFs", FakeReply::raw(blank31 + "{\"result\":4}\n"), json(4)},
        {"CRLF and blanks", FakeReply::result(6).with_trailing(" \t\r"), json(6)},
        {"unicode blanks", FakeReply::raw("\u3000{\"result\":6}\u00a0\n"), json(6)},
        {"no LF before close", FakeReply::raw("{\"result\":8}"), json(8)},
        {"second line ignored", FakeReply::result(9).with_next_line("garbage\n"), json(9)},
        {"invalid UTF-8 replaced", FakeReply::result_text("\"a\xff\xfe" "b\xe2\x82\""), json("a\ufffd\ufffdb\ufffd")},
        // The reply object is the first level.
        {"127 levels", FakeReply::result_text(std::string(126, '[') + std::string(126, ']')),
         json::parse(std::string(126, '[') + std::string(126, ']'))},
    };
    // Each case gets a fresh node, so no reply or recorded request leaks from one case into the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode node;
        node.on("m", c.reply);
        const auto out = node_rpc_call_detailed(FakeNode::host(), node.port(), "m", json::object(), test_options());
        ASSERT_FALSE(out.error) << out.error->message();
        // result is itself pointer-like, hence the double dereference.
        EXPECT_EQ(**out.result, c.expected);
        // An accepted reply always takes exactly one attempt.
        EXPECT_EQ(out.attempts, 1U);
    }
}

// One reply that must fail, the NodeRpcError kind it must produce and either its exact message or
// a required prefix.
struct RejectedCase {
    const char* name;
    FakeReply reply;
    Kind kind;
    std::string message;  // the NodeRpcError message; empty to check the prefix only
    // Only read when message is empty; JSON parse messages are checked by prefix because their
    // wording comes from the parser.
    std::string prefix = {};
};

// An error member that is an object with an integer code and a message, or a [code, message]
// array, is a node error even beside a result; a string, a missing code or a fractional code makes
// the reply malformed.
TEST(NodeRpcCall, RejectedRepliesFailAtOnceWithTheirKind) {
    const std::string deep = std::string(127, '[') + std::string(127, ']');  // 128 levels with the reply
    const RejectedCase cases[] = {
        {"jsonrpc 1.0", FakeReply::result(1).with_jsonrpc("1.0"), Kind::InvalidRpcEnvelope,
         "invalid JSON-RPC response: unsupported jsonrpc version \"1.0\""},
        {"jsonrpc escaped", FakeReply::result(1).with_jsonrpc("a\"\\\n"), Kind::InvalidRpcEnvelope,
         "invalid JSON-RPC response: unsupported jsonrpc version \"a\\\"\\\\\\n\""},
        {"id 2", FakeReply::result(1).with_id(2), Kind::RpcIdMismatch, "JSON-RPC id mismatch: expected 1, got Some(Number(2))"},
        {"id 1.0", FakeReply::result(1).with_id(1.0), Kind::RpcIdMismatch, "JSON-RPC id mismatch: expected 1, got Some(Number(1.0))"},
        {"id -1", FakeReply::result(1).with_id(-1), Kind::RpcIdMismatch, "JSON-RPC id mismatch: expected 1, got Some(Number(-1))"},
        {"id leading space", FakeReply::result(1).with_id(" 1"), Kind::RpcIdMismatch,
         "JSON-RPC id mismatch: expected 1, got Some(String(\" 1\"))"},
        {"id trailing space", FakeReply::result(1).with_id("1 "), Kind::RpcIdMismatch,
         "JSON-RPC id mismatch: expected 1, got Some(String(\"1 \"))"},
        {"id empty", FakeReply::result(1).with_id(""), Kind::RpcIdMismatch, "JSON-RPC id mismatch: expected 1, got Some(String(\"\"))"},
        {"id plus", FakeReply::result(1).with_id("+"), Kind::RpcIdMismatch, "JSON-RPC id mismatch: expected 1, got Some(String(\"+\"))"},
        {"id true", FakeReply::result(1).with_id(true), Kind::RpcIdMismatch, "JSON-RPC id mismatch: expected 1, got Some(Bool(true))"},
        {"id array", FakeReply::result(1).with_id(json::array({1})), Kind::RpcIdMismatch,
         "JSON-RPC id mismatch: expected 1, got Some(Array [Number(1)])"},
        {"id object", FakeReply::result(1).with_id(json{{"k", "x\ty"}, {"a", nullptr}}), Kind::RpcIdMismatch,
         "JSON-RPC id mismatch: expected 1, got Some(Object {\"a\": Null, \"k\": String(\"x\\ty\")})"},
        {"error object", FakeReply::raw("{\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":1,\"result\":3}\n"),
         Kind::NodeRpc, "RPC `getBlock` failed [-32601]: Method not found"},
        {"error array", FakeReply::error(json::array({-1, "bad"})), Kind::NodeRpc, "RPC `getBlock` failed [-1]: bad"},
        {"error string", FakeReply::error("boom"), Kind::NodeRpcMalformed, "RPC `getBlock` returned non-object error: \"boom\""},
        {"error without code", FakeReply::error(json{{"message", "x"}}), Kind::NodeRpcMalformed,
         "RPC `getBlock` returned non-object error: {\"message\":\"x\"}"},
        {"error code fraction", FakeReply::error(json{{"code", 1.5}, {"message", "x"}}), Kind::NodeRpcMalformed,
         "RPC `getBlock` returned non-object error: {\"code\":1.5,\"message\":\"x\"}"},
        {"trailing character", FakeReply::result(1).with_trailing(" x"), Kind::Json, "", "JSON: "},
        {"second object", FakeReply::result(1).with_trailing("{\"result\":2}"), Kind::Json, "", "JSON: "},
        {"not JSON", FakeReply::raw("hello\n"), Kind::Json, "", "JSON: "},
        {"128 levels", FakeReply::result_text(deep), Kind::Json, "JSON: recursion limit exceeded at line 1 column 160"},
        {"32 blank lines", FakeReply::result(1).with_blank_lines(32, " \r\n"), Kind::EmptyResponseLine,
         "unexpected empty RPC response from node"},
        {"closed without a line", FakeReply::raw(""), Kind::EmptyResponseLine, "unexpected empty RPC response from node"},
    };
    // Each case is run twice on the same node: once detailed to see the kind, once through
    // node_rpc_call to see how it is wrapped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode node;
        node.on("getBlock", c.reply);
        const auto out = node_rpc_call_detailed(FakeNode::host(), node.port(), "getBlock", json::object(), test_options());
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->kind(), c.kind);
        if (c.message.empty()) {
            // rfind with position 0 only matches at the start, so this is a starts-with test.
            EXPECT_EQ(out.error->message().rfind(c.prefix, 0), 0U) << out.error->message();
        } else {
            EXPECT_EQ(out.error->message(), c.message);
        }
        EXPECT_EQ(out.attempts, 1U);
        // One connection shows that no reply rejection is retried.
        EXPECT_EQ(node.connection_count(), 1U);

        // The second call on the same node gets the same reply, so its first cause must equal the
        // detailed message above.
        const auto r = node_rpc_call(FakeNode::host(), node.port(), "getBlock", json::object(), test_options());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), address(node.port()));
        ASSERT_FALSE(r.error().causes().empty());
        EXPECT_EQ(r.error().causes()[0], out.error->message());
        // Only JSON failures carry the reader's own message as a further cause.
        EXPECT_EQ(r.error().causes().size(), c.kind == Kind::Json ? 2U : 1U);
    }
}

// code -5, message and data are kept on the NodeRpc alternative; the extra "details" member does
// not stop the error from being read.
TEST(NodeRpcCall, ErrorMemberKeepsItsFields) {
    FakeNode node;
    node.on("getBlock", FakeReply::error(json{{"code", -5}, {"message", "no"}, {"data", {{"k", 1}}}, {"details", 2}}));
    const auto out = node_rpc_call_detailed(FakeNode::host(), node.port(), "getBlock", json::object(), test_options());
    ASSERT_TRUE(out.error);
    // get<> returns null when the error holds another alternative, which the next assertion
    // catches before any dereference.
    const auto* rpc = out.error->get<NodeRpcError::NodeRpc>();
    ASSERT_NE(rpc, nullptr);
    EXPECT_EQ(rpc->method, "getBlock");
    EXPECT_EQ(rpc->code, -5);
    EXPECT_EQ(rpc->message, "no");
    ASSERT_TRUE(rpc->data.has_value());
    EXPECT_EQ(**rpc->data, (json{{"k", 1}}));
}

// With a limit of 200 bytes, a 200-byte line including its LF is accepted and 201 bytes are
// refused, and the refusal is not retried.
TEST(NodeRpcCall, ReplyLineLimitCountsTheLineFeed) {
    NodeRpcOptions o = test_options();
    o.max_line_bytes = 200;
    {
        FakeNode node;
        node.on("m", FakeReply::line_of_size(200));
        const auto out = node_rpc_call_detailed(FakeNode::host(), node.port(), "m", json::object(), o);
        ASSERT_FALSE(out.error) << out.error->message();
        EXPECT_EQ(**out.result, json("sized"));
        EXPECT_EQ(node.requests().size(), 1U);
    }
    {
        FakeNode node;
        node.on("m", FakeReply::line_of_size(201));
        const auto out = node_rpc_call_detailed(FakeNode::host(), node.port(), "m", json::object(), o);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->message(), "RPC line exceeded max length (200 bytes)");
        EXPECT_EQ(out.attempts, 1U);
    }
}

// Runs the default limit itself: exactly 16 MiB passes, one byte more fails.
TEST(NodeRpcCall, SixteenMebibyteLineIsTheLimit) {
    FakeNode node;
    node.on("ok", FakeReply::line_of_size(16777216));
    node.on("long", FakeReply::line_of_size(16777217));
    // Sixteen mebibytes through the sanitizers on a busy machine: the limit is not what is tested.
    NodeRpcOptions roomy = test_options();
    roomy.request_timeout = 60s;
    const auto ok = node_rpc_call_detailed(FakeNode::host(), node.port(), "ok", json::object(), roomy);
    ASSERT_FALSE(ok.error) << ok.error->message();
    EXPECT_EQ(**ok.result, json("sized"));

    const auto r = node_rpc_call(FakeNode::host(), node.port(), "long", json::object(), roomy);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{"RPC line exceeded max length (16777216 bytes)"});
    // Two connections, one per call: the over-long reply did not trigger a retry.
    EXPECT_EQ(node.connection_count(), 2U);
}

// A node on loopback that answers one connection with `line`, written from the caller's own block,
// so serving it takes nothing of the heap this process counts.
class OneLineNode {
public:
    // The listener is bound to port 0 on loopback; getsockname then reports the kernel-chosen
    // port.
    explicit OneLineNode(const std::string& line) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(m_listener, 1), 0);
        EXPECT_EQ(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
        m_port = ntohs(address.sin_port);
        // The thread serves a single connection and then ends, so a retry would find nothing
        // listening.
        m_server = std::thread([this, &line] {
            // accept4 fails once the destructor shuts the listener down, and the thread then
            // returns without serving.
            const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) return;
            // The request is read one byte at a time up to its LF, so no buffer is needed and
            // nothing past the request line is consumed.
            for (char c = 0; c != '\n' && ::read(peer, &c, 1) == 1;) {
            }
            for (std::size_t sent = 0; sent < line.size();) {
                // MSG_NOSIGNAL makes a closed client show up as a send error instead of raising
                // SIGPIPE in the test process.
                const ssize_t n = ::send(peer, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;  // the client has stopped reading
                sent += static_cast<std::size_t>(n);
            }
            ::close(peer);
        });
    }
    // Shutting the listener down first lets a thread still blocked in accept4 return, so join does
    // not wait for a connection that never comes.
    ~OneLineNode() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_server.join();
        ::close(m_listener);
    }
    OneLineNode(const OneLineNode&) = delete;
    OneLineNode& operator=(const OneLineNode&) = delete;
    [[nodiscard]] std::uint16_t port() const { return m_port; }

private:
    // Listening socket, closed only after the server thread is joined.
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_server;
};

// A reply line grows only where the process has room beside all it holds (replies and lines of
// other threads included): near the heap's limit, a long line is refused while it comes in, so
// its buffer never takes the process past the limit.
TEST(NodeRpcCall, ALineGrowsOnlyWithinTheHeapLimit) {
    // The reply carries an 8 MiB string (8 << 20 = 8388608 bytes), four times the 2 MiB left free
    // below.
    const std::string line = R"({"id":1,"jsonrpc":"2.0","result":")" + std::string(std::size_t{8} << 20, 'a') + "\"}\n";
    OneLineNode node(line);
    // Counted, never touched: the process seems to hold all but 2 MiB of the limit.
    const std::unique_ptr<char[]> held(new char[k_json_heap_limit - heap_in_use() - (std::size_t{2} << 20)]);
    // The peak is reset after the block is counted, so it measures only what the call adds on top
    // of it.
    reset_heap_peak();
    NodeRpcOptions once = test_options();
    // OneLineNode answers a single connection, so one attempt keeps the failure about memory and
    // not about a refused retry.
    once.max_retries = 0;
    const auto r = node_rpc_call(FakeNode::host(), node.port(), "getChainInfo", json::object(), once);
    const std::size_t peak = heap_peak();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().causes(), (std::vector<std::string>{"JSON: JSON value would take vorq past 160 MiB of memory",
                                                            "JSON value would take vorq past 160 MiB of memory"}));
    // The peak stays within the limit even though the line was larger than the room left.
    EXPECT_LE(peak, k_json_heap_limit);
}

// With retry_delay 40 ms, the pauses double: 40 ms after the first attempt and 80 ms after the
// second, so three attempts take at least 120 ms.
TEST(NodeRpcCall, RefusedConnectionIsTriedThreeTimesWithGrowingPauses) {
    NodeRpcOptions o = test_options();
    o.retry_delay = 40ms;
    const std::uint16_t port = test::closed_port();
    const auto start = Clock::now();
    const auto out = node_rpc_call_detailed(FakeNode::host(), port, "getChainInfo", json::object(), o);
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.attempts, 3U);
    EXPECT_GE(elapsed, 120ms);  // pauses of 40 ms and 80 ms
    const auto* io = out.error->get<NodeRpcError::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error.kind, IoErrorKind::ConnectionRefused);

    // The wrapped form has two causes: the I/O message with its "I/O: " prefix, then the bare
    // system text.
    const auto r = node_rpc_call(FakeNode::host(), port, "getChainInfo", json::object(), test_options());
    ASSERT_FALSE(r.ok());
    const std::string system_text = "Connection refused (os error 111)";
    EXPECT_EQ(r.error().message(), address(port));
    EXPECT_EQ(r.error().causes(), (std::vector<std::string>{"I/O: " + system_text, system_text}));
}

// Every attempt is refused by a reset, so all three are used, each on a new connection with the
// next id.
TEST(NodeRpcCall, ResetConnectionIsRetriedWithNewIdsAndConnections) {
    FakeNode node;
    node.on("getChainInfo", json(1));
    node.set_behaviour(FakeConnection::Reset);
    NodeRpcOptions o = test_options();
    o.retry_delay = 30ms;
    const auto out = node_rpc_call_detailed(FakeNode::host(), node.port(), "getChainInfo", json::object(), o);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->get<NodeRpcError::Io>()->error.kind, IoErrorKind::ConnectionReset);
    EXPECT_EQ(out.error->message(), "I/O: Connection reset by peer (os error 104)");
    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 3U);
    // Ids 1, 2, 3: a retry sends the request again with a fresh id instead of repeating id 1.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(requests[i].id, json(i + 1));
    // Gaps between connections are at least 30 and then 60 ms, the doubled pause.
    EXPECT_GE(requests[1].accepted_at - requests[0].accepted_at, 30ms);
    EXPECT_GE(requests[2].accepted_at - requests[1].accepted_at, 60ms);
}

// push_behaviour queues a behaviour per connection: the first two connections are reset, the third
// is answered, so the winning request carries id 3.
TEST(NodeRpcCall, RetrySucceedsOnALaterAttempt) {
    FakeNode node;
    node.on("getChainInfo", json("third"));
    node.push_behaviour(FakeConnection::Reset);
    node.push_behaviour(FakeConnection::Reset);
    const auto out = node_rpc_call_detailed(FakeNode::host(), node.port(), "getChainInfo", json::object(), test_options());
    ASSERT_FALSE(out.error) << out.error->message();
    EXPECT_EQ(**out.result, json("third"));
    EXPECT_EQ(out.attempts, 3U);
    EXPECT_EQ(node.requests().back().id, json(3));
}

TEST(NodeRpcCall, NoRetriesWhenTheyAreSwitchedOff) {
    NodeRpcOptions o = test_options();
    o.max_retries = 0;
    const auto out = node_rpc_call_detailed(FakeNode::host(), test::closed_port(), "m", json::object(), o);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.attempts, 1U);
}

// The request was read but the connection closed without a reply line, which counts as an empty
// response and is not retried.
TEST(NodeRpcCall, ClosingWithoutAReplyIsNotRetried) {
    FakeNode node;
    node.set_behaviour(FakeConnection::AcceptAndClose);
    const auto out = node_rpc_call_detailed(FakeNode::host(), node.port(), "m", json::object(), test_options());
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), Kind::EmptyResponseLine);
    EXPECT_EQ(out.attempts, 1U);
    EXPECT_EQ(node.requests().size(), 1U);
}

// Each attempt gets its own 100 ms request limit: three attempts plus pauses of 10 and 20 ms give
// at least 330 ms.
TEST(NodeRpcCall, StalledNodeTimesOutEachAttempt) {
    FakeNode node;
    node.set_behaviour(FakeConnection::Stall);
    NodeRpcOptions o = test_options();
    o.request_timeout = 100ms;
    const auto start = Clock::now();
    const auto r = node_rpc_call(FakeNode::host(), node.port(), "getChainInfo", json::object(), o);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(r.ok());
    // Only one cause: the time-out message is not followed by a system text as I/O errors are.
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{"operation timed out during rpc_request (limit 100 ms)"});
    EXPECT_EQ(node.requests().size(), 3U);
    EXPECT_GE(elapsed, 300ms + 30ms);
    EXPECT_LT(elapsed, 3s);
}

// The node sends the reply slowly at 20 ms intervals; with no retries, the call must still end
// near 150 ms, because the limit covers the whole exchange rather than each read.
TEST(NodeRpcCall, ExchangeLimitIsOneDeadlineNotAPerReadLimit) {
    // Every byte arrives well within the limit, the whole reply does not.
    FakeNode node;
    node.on("m", FakeReply::result(1).with_blank_lines(10, "\n"));
    node.set_behaviour(FakeConnection::Trickle);
    node.set_trickle_interval(20ms);
    NodeRpcOptions o = test_options();
    o.request_timeout = 150ms;
    o.max_retries = 0;
    const auto start = Clock::now();
    const auto out = node_rpc_call_detailed(FakeNode::host(), node.port(), "m", json::object(), o);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->message(), "operation timed out during rpc_request (limit 150 ms)");
    EXPECT_LT(Clock::now() - start, 1s);
}

// Connects to the blackhole never complete; three attempts of 50 ms plus pauses of 10 and 20 ms
// give at least 180 ms.
TEST(NodeRpcCall, HangingConnectTimesOutAndIsRetried) {
    BlackholeListener blackhole;
    NodeRpcOptions o = test_options();
    o.connect_timeout = 50ms;
    const auto start = Clock::now();
    const auto r = node_rpc_call(FakeNode::host(), blackhole.port(), "getChainInfo", json::object(), o);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), address(blackhole.port()));
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{"operation timed out during tcp_connect (limit 50 ms)"});
    EXPECT_GE(elapsed, 150ms + 30ms);
    EXPECT_LT(elapsed, 3s);
}

// A method name holding the byte 0xff fails while the request is serialized, before any
// connection: no request reaches the node and there is no retry.
TEST(NodeRpcCall, MethodThatIsNotUtf8CannotBeSerialized) {
    FakeNode node;
    const auto out = node_rpc_call_detailed(FakeNode::host(), node.port(), "get\xff", json::object(), test_options());
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), Kind::Json);
    EXPECT_EQ(out.attempts, 1U);
    EXPECT_TRUE(node.requests().empty());
}

}  // namespace
}  // namespace vorq
