// `vorq node ...` through the real binary against a fake node on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "commands/node.hpp"
#include "node_test_env.hpp"

namespace vorq::test {
namespace {

using nlohmann::json;

// A 64-character hex hash; the status report shows only its first 16 characters followed by "...".
const std::string k_hash64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Fixture for node reports: a fake node answering scripted methods, and a config built around a
// closed loopback port. SetUp then points the core RPC port at the fake node, so the default
// target reaches it and other hosts fail fast.
class NodeReport : public ::testing::Test {
protected:
    ClosedLoopbackPort closed;
    FakeNode node;
    Config config = loopback_config(closed.port());

    void SetUp() override { config.topology.core.rpc_port = node.port(); }
    // Prefixes "node", so each test lists only the subcommand and its words.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "node");
        return run_with(config, std::move(args));
    }
    std::string at_node() const { return at(node.port()); }
    // The reachability message the client reports when a call to the fake node fails.
    std::string unreachable() const { return "Cannot reach node at " + at_node(); }
};

TEST_F(NodeReport, StatusReportsChainAndNodeInfo) {
    node.on("getChainInfo", json{{"chain_height", 42}, {"tip_hash", k_hash64}, {"network", "testnet"},
                                 {"protocol_version", 3}, {"mempool_transactions", 5}});
    node.on("getNodeInfo", json{{"known_peers", 7}, {"pool_bind", "0.0.0.0:8444"}});
    const RunResult r = run({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Protocol is shown as "v" plus the number, peers as a count with "connected", and the tip cut
    // to 16 characters.
    EXPECT_EQ(r.out, header("Node Status (" + at_node() + ")") + kv("Network", "testnet") + kv("Protocol", "v3") +
                         kv("Height", "42") + kv("Tip", "0011223344556677...") + kv("Peers", "7 connected") +
                         kv("Pool bind", "0.0.0.0:8444") + kv("Mempool", "5 pending txs") + ok("Reachable") + "\n");
    // getChainInfo comes before getNodeInfo, and both are sent with an empty object as params.
    EXPECT_EQ(methods_of(node), (std::vector<std::string>{"getChainInfo", "getNodeInfo"}));
    for (const auto& request : node.requests()) EXPECT_EQ(params_of(request), json::object());
}

// Only a non-negative integer counts as a height: 12.0, "12" and -1 all show 0, and a "height"
// member is not read. A string tip is shown whole with "..." appended, any other tip as
// "unknown...". An array reply is read like an empty object. With getNodeInfo failing, network,
// protocol, peers, pool bind and mempool show their defaults.
TEST_F(NodeReport, StatusFallbacksForMissingOrMistypedMembers) {
    struct Case {
        json chain;
        std::string height, tip;
    };
    const Case cases[] = {
        {json::object(), "0", "unknown..."},
        {json{{"chain_height", 12.0}, {"tip_hash", "abcdefghij"}}, "0", "abcdefghij..."},
        {json{{"chain_height", "12"}, {"tip_hash", 5}}, "0", "unknown..."},
        {json{{"chain_height", -1}, {"height", 9}}, "0", "unknown..."},
        {json::array({1, 2}), "0", "unknown..."},
    };
    for (const Case& c : cases) {
        FakeNode fresh;  // getNodeInfo is not scripted: it fails, and nothing says so
        fresh.on("getChainInfo", c.chain);
        config.topology.core.rpc_port = fresh.port();
        const RunResult r = run({"status"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header("Node Status (" + at(fresh.port()) + ")") + kv("Network", "mainnet") +
                             kv("Protocol", "v0") + kv("Height", c.height) + kv("Tip", c.tip) +
                             kv("Peers", "0 connected") + kv("Pool bind", "?") + kv("Mempool", "0 pending txs") +
                             ok("Reachable") + "\n")
            << c.chain.dump();
        EXPECT_EQ(methods_of(fresh), (std::vector<std::string>{"getChainInfo", "getNodeInfo"}));
    }
}

TEST_F(NodeReport, StatusOfAnUnreachableNodeIsOneErrorLineAndSuccess) {
    // An explicit host:port target is used as given, here the closed port.
    const RunResult r = run_with(config, {"node", "status", at(closed.port())});
    // An unreachable node is a report, not a failure: one err line on stdout, exit 0 and nothing
    // on stderr.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Node Status (" + at(closed.port()) + ")") +
                         err("Cannot reach " + at(closed.port()) + " \u2014 Cannot reach node at " + at(closed.port())) +
                         "\n");
    EXPECT_EQ(r.err, "");
}

// getChainInfo is unscripted and fails, yet getNodeInfo is still requested; the report then shows
// only the error line.
TEST_F(NodeReport, StatusMakesBothCallsWhenTheFirstFails) {
    node.on("getNodeInfo", json{{"known_peers", 1}});
    const RunResult r = run({"status"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Node Status (" + at_node() + ")") +
                         err("Cannot reach " + at_node() + " \u2014 " + unreachable()) + "\n");
    EXPECT_EQ(methods_of(node), (std::vector<std::string>{"getChainInfo", "getNodeInfo"}));
}

// Target words are trimmed and case-insensitive; edge, vpn and relay all select the edge host.
// Core is moved to the closed port, so an unknown word, which lands on core, is told apart by that
// port.
TEST_F(NodeReport, TargetWordsPickTheTopologyHost) {
    node.on("getChainInfo", json::object());
    config.topology.core.rpc_port = closed.port();
    config.topology.edge.rpc_port = node.port();
    for (const std::string word : {"edge", " EDGE ", "vpn", "relay"}) {
        const RunResult r = run({"status", word});
        EXPECT_NE(r.out.find("Node Status (" + at_node() + ")"), std::string::npos) << word;
    }
    EXPECT_NE(run({"status", "nonsense"}).out.find("Node Status (" + at(closed.port()) + ")"), std::string::npos);
}

// Each peer shows "address", else "host", else "unknown", with a non-integer height as 0, and a
// non-object entry gives "unknown height=0". An empty list warns. A reply that is not an object
// with a peers array is printed whole as two-space-indented JSON.
TEST_F(NodeReport, PeersListsEachPeerOrPrintsTheReplyWhole) {
    struct Case {
        json reply;
        std::string body;
    };
    const Case cases[] = {
        {json{{"peers", json::array({json{{"address", "10.0.0.1:8333"}, {"height", 5}}, json{{"host", "h2"}},
                                     json{{"address", 3}, {"height", "x"}}, 7})}},
         "  10.0.0.1:8333 height=5\n  h2 height=0\n  unknown height=0\n  unknown height=0\n"},
        {json{{"peers", json::array()}}, warn("No peers connected")},
        {json::array({1, 2}), "[\n  1,\n  2\n]\n"},
        {json{{"peers", "none"}}, "{\n  \"peers\": \"none\"\n}\n"},
    };
    for (const Case& c : cases) {
        node.on("getPeerInfo", c.reply);
        const RunResult r = run({"peers"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header("Peers") + c.body + "\n") << c.reply.dump();
    }
}

// Unscripted methods fail with "Method not found". The header is already out when the failure ends
// the run with exit 1, and stderr carries the reachability error and its causes.
TEST_F(NodeReport, CallsThatEndTheRunLeaveOnlyTheHeader) {
    struct Case {
        std::vector<std::string> args;
        std::string title;
    };
    const Case cases[] = {{{"peers"}, "Peers"},
                          {{"blocks"}, "Last 10 blocks"},
                          {{"block", "7"}, "Block 7"},
                          {{"mempool"}, "Mempool"}};
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.title;
        EXPECT_EQ(r.out, header(c.title));
        EXPECT_TRUE(r.err.starts_with("Error: " + unreachable() + "\n\nCaused by:\n")) << r.err;
        EXPECT_NE(r.err.find("Method not found"), std::string::npos) << r.err;
    }
}

// The height is 1, so of 3 requested blocks only heights 1 and 0 are listed, and listing stops at
// 0 without wrapping. Each row truncates the hash to 16 characters and counts the transactions
// array.
TEST_F(NodeReport, BlocksListsNewestFirstAndStopsAtGenesis) {
    node.on("getChainInfo", json{{"chain_height", 1}});
    node.on("getBlockByHeight", json{{"hash_hex", "abcdef0123456789abcdef"}, {"timestamp", 1700000000},
                                     {"transactions", json::array({1, 2})}});
    const RunResult r = run({"blocks", "3"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Last 3 blocks") + "        1  abcdef0123456789...  ts=1700000000  txs=2\n" +
                         "        0  abcdef0123456789...  ts=1700000000  txs=2\n" + "\n");
    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 3u);
    // requests[0] is getChainInfo; each block is then fetched by height, newest first.
    EXPECT_EQ(params_of(requests[1]), (json{{"height", 1}}));
    EXPECT_EQ(params_of(requests[2]), (json{{"height", 0}}));
}

// Counting down from UINT64_MAX needs no addition that could overflow. Each unscripted
// getBlockByHeight gives an error row, and the run still exits 0.
TEST_F(NodeReport, BlocksRowsForFailedCallsAndHugeHeights) {
    node.on("getChainInfo", json{{"chain_height", UINT64_MAX}});
    const RunResult r = run({"blocks", "2"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Last 2 blocks") + "  18446744073709551615  error: " + unreachable() + "\n" +
                         "  18446744073709551614  error: " + unreachable() + "\n" + "\n");
}

// A count of 0 only reads the chain height, and an empty reply to that is enough.
TEST_F(NodeReport, BlocksWithZeroCountOnlyReadsTheHeight) {
    node.on("getChainInfo", json::object());
    const RunResult r = run({"blocks", "0"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Last 0 blocks") + "\n");
    EXPECT_EQ(methods_of(node), std::vector<std::string>{"getChainInfo"});
}

// An all-digit id is sent to getBlockByHeight as a number ("00012" becomes 12) while the header
// keeps the typed text. Any other id goes to getBlock as "hash". The reply is printed with sorted
// keys.
TEST_F(NodeReport, BlockByHeightOrHash) {
    node.on("getBlockByHeight", json{{"height", 12}, {"hash_hex", "aa"}});
    node.on("getBlock", json{{"hash_hex", "12a"}});
    RunResult r = run({"block", "00012"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Block 00012") + "{\n  \"hash_hex\": \"aa\",\n  \"height\": 12\n}\n\n");
    r = run({"block", "12a"});
    EXPECT_EQ(r.out, header("Block 12a") + "{\n  \"hash_hex\": \"12a\"\n}\n\n");
    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(params_of(requests[0]), (json{{"height", 12}}));
    EXPECT_EQ(requests[1].method, "getBlock");
    EXPECT_EQ(params_of(requests[1]), (json{{"hash", "12a"}}));
}

// An empty id takes the numeric path and fails to parse, as does one past UINT64_MAX. The
// single-line error has no causes, and no connection is opened.
TEST_F(NodeReport, NumericBlockIdsThatDoNotParseFailBeforeAnyCall) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "cannot parse integer from empty string"},
        {"18446744073709551616", "number too large to fit in target type"},
    };
    for (const auto& [id, message] : cases) {
        const RunResult r = run({"block", id});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, header("Block " + id));
        EXPECT_EQ(r.err, "Error: " + message + "\n");
    }
    EXPECT_EQ(node.connection_count(), 0u);
}

// When getTransaction fails, the same txid is asked of getAccountTransaction. If both fail, one
// err line is printed and the run still exits 0.
TEST_F(NodeReport, TxFallsBackToTheAccountTransaction) {
    node.on("getAccountTransaction", json{{"txid", "t1"}});
    RunResult r = run({"tx", "t1"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Transaction t1") + "{\n  \"txid\": \"t1\"\n}\n\n");
    EXPECT_EQ(methods_of(node), (std::vector<std::string>{"getTransaction", "getAccountTransaction"}));
    EXPECT_EQ(params_of(node.requests()[1]), (json{{"txid", "t1"}}));

    FakeNode empty;
    config.topology.core.rpc_port = empty.port();
    r = run({"tx", "t2"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Transaction t2") + err("Cannot reach node at " + at(empty.port())) + "\n");
}

// Absent members read as 0 and "unknown", and fees are shown with " VORQ". An empty pool is ok.
// Pending transactions with none in the template warn about the template. When both are non-zero,
// the frequency warning is followed by an "x of y" ok line.
TEST_F(NodeReport, MempoolVerdicts) {
    struct Case {
        json reply;
        std::string lines;
    };
    const Case cases[] = {
        {json::object(),
         kv("Pending txs", "0") + kv("Template txs", "0") + kv("Template fees", "0 VORQ") +
             kv("Transaction model", "unknown") + ok("Mempool is empty")},
        {json{{"size", 2}, {"template_transactions", 0}, {"template_total_fees_vorq", "0.5"},
              {"transaction_model", "account"}},
         kv("Pending txs", "2") + kv("Template txs", "0") + kv("Template fees", "0.5 VORQ") +
             kv("Transaction model", "account") + warn("Pending transactions are not included in the active template")},
        {json{{"size", 3}, {"template_transactions", 3}},
         kv("Pending txs", "3") + kv("Template txs", "3") + kv("Template fees", "0 VORQ") +
             kv("Transaction model", "unknown") +
             warn("Mempool has pending transactions; templates may change frequently.") +
             ok("3 of 3 pending transactions are template-ready")},
    };
    for (const Case& c : cases) {
        node.on("getMempoolInfo", c.reply);
        const RunResult r = run({"mempool"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header("Mempool") + c.lines + "\n") << c.reply.dump();
    }
}

TEST_F(NodeReport, SyncPrintsTheCompactReplyAndNoClosingLine) {
    node.on("sync_peers", json{{"synced", true}, {"peers", json::array({"a", "b"})}});
    RunResult r = run({"sync"});
    EXPECT_EQ(r.code, 0);
    // The reply is dumped compact, with sorted keys, on one line indented by two spaces, and no
    // blank line follows.
    EXPECT_EQ(r.out, info("Triggering peer sync...") + ok("Sync triggered") + "  {\"peers\":[\"a\",\"b\"],\"synced\":true}\n");
    // An unreachable node leaves only the err line, with exit 0 and no trailing blank line.
    r = run_with(config, {"node", "sync", at(closed.port())});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, info("Triggering peer sync...") + err("Cannot reach node at " + at(closed.port())));
}

TEST_F(NodeReport, RpcSendsTheTypedParamsAndPrintsTheReply) {
    node.on("getThing", json{{"b", 1}, {"a", "x"}});
    // The params text is parsed as JSON, surrounding blanks included, and the fourth word is a
    // host:port target. The output is the pretty-printed reply alone, with no header.
    RunResult r = run({"rpc", "getThing", " [1, 2] ", at_node()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n");
    r = run({"rpc", "getThing"});
    EXPECT_EQ(r.code, 0);
    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "getThing");
    EXPECT_EQ(params_of(requests[0]), json::array({1, 2}));
    // Without params, the request carries an empty object.
    EXPECT_EQ(params_of(requests[1]), json::object());
}

TEST_F(NodeReport, RpcRefusesParamsThatAreNotJson) {
    for (const std::string params : {"{bad", "", "1 2", "[1e400]"}) {
        const RunResult r = run({"rpc", "getThing", params});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("Error: PARAMS is not valid JSON: ")) << r.err;
        const bool out_of_range = params == "[1e400]";
        EXPECT_NE(r.err.find(out_of_range ? "number overflow parsing '1e400'" : "line 1"), std::string::npos) << r.err;
    }
    EXPECT_EQ(node.connection_count(), 0u);
}

// A reply the bounded reader refuses (a number out of range, a line whose mended copy would take
// the process past the heap limit) is the call's JSON error, never an internal error.
TEST_F(NodeReport, RpcRepliesTheReaderRefusesAreTheCallsError) {
    // 15 MiB of bytes that are not UTF-8: three bytes each once mended, one string the library's
    // buffers for it would take past the heap limit.
    const std::string not_utf8 = "\"" + std::string(std::size_t{15} << 20, '\xff') + "\"";
    // Each case pairs a raw result text with the cause expected in the error chain.
    const struct {
        std::string result, cause;
    } cases[] = {
        {R"({"height":1e400})", "number overflow parsing '1e400'"},
        {not_utf8, "JSON value would take vorq past 160 MiB of memory"},
    };
    for (const auto& c : cases) {
        node.on("getThing", FakeReply::result_text(c.result));
        const RunResult r = run({"rpc", "getThing"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        // The chain lists the cause twice: first as the JSON error, then as the underlying
        // message.
        EXPECT_EQ(r.err, "Error: Cannot reach node at " + at_node() + "\n\nCaused by:\n    0: JSON: " + c.cause +
                             "\n    1: " + c.cause + "\n");
    }
}

// A reply whose quoted text is megabytes long gives an error of a few lines: each message quotes the
// text's first and last 32 characters around "…".
TEST_F(NodeReport, ErrorsQuoteAnExcerptOfAnOverlongReply) {
    // 2 MiB: long enough that quoting the text whole would break the 2048-byte bound checked
    // below.
    const std::size_t size = std::size_t{2} << 20;
    const std::string excerpt = std::string(32, '7') + "\u2026" + std::string(32, '7');
    const std::string overflow = "number overflow parsing '" + excerpt + "'";
    const struct {
        FakeReply reply;
        std::string causes;
    } cases[] = {
        {FakeReply::result_text(std::string(size, '7')), "    0: JSON: " + overflow + "\n    1: " + overflow + "\n"},
        {FakeReply::result_text("\"" + std::string(size, 'a') + "\x01\""),
         "last read: '\"" + std::string(31, 'a') + "\u2026" + std::string(24, 'a') + "<U+0001>'\n"},
        {FakeReply::error(json{{"code", 5}, {"message", std::string(size, '7')}}),
         "    RPC `getChainInfo` failed [5]: " + excerpt + "\n"},
    };
    for (const auto& c : cases) {
        node.on("getChainInfo", c.reply);
        const RunResult r = run({"rpc", "getChainInfo"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_LT(r.err.size(), 2048u);
        EXPECT_TRUE(r.err.starts_with("Error: " + unreachable() + "\n\nCaused by:\n")) << r.err.substr(0, 2048);
        EXPECT_TRUE(r.err.ends_with(c.causes)) << r.err.substr(0, 2048);
    }
}

TEST_F(NodeReport, RpcFailureEndsTheRun) {
    const RunResult r = run({"rpc", "nope"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // -32601 is the JSON-RPC code for a method the server does not have.
    EXPECT_NE(r.err.find("RPC `nope` failed [-32601]: Method not found"), std::string::npos) << r.err;
}

TEST_F(NodeReport, WebsocketRequestsAreOnlyPrinted) {
    // No connection is made, so an address that nothing listens on is enough. The URL takes its
    // host from node.rpc_host.
    config.node.rpc_host = "127.0.0.9";
    config.node.websocket_port.reset();
    RunResult r = run({"websocket", "subscribe", "new_blocks", "-a", "vorq1xyz"});
    EXPECT_EQ(r.code, 0);
    // With no websocket port configured, 8445 is used, and the Address line appears only when -a
    // was given.
    EXPECT_EQ(r.out, header("Subscribe to new_blocks") + info("Connecting to ws://127.0.0.9:8445") +
                         kv("Subscription", "new_blocks") + kv("Address", "vorq1xyz") +
                         ok("Subscription request prepared") + "  Use 'vorq node websocket listen' to stream events\n" +
                         "\n");
    r = run({"websocket", "subscribe", "foo"});
    EXPECT_EQ(r.out, header("Subscribe to foo") + info("Connecting to ws://127.0.0.9:8445") + kv("Subscription", "foo") +
                         ok("Subscription request prepared") + "  Use 'vorq node websocket listen' to stream events\n" +
                         "\n");
    // A configured port replaces 8445, and -p or -h on listen override the configured port and
    // host, with port 0 printed as is.
    config.node.websocket_port = 9100;
    r = run({"websocket", "unsubscribe", "sub-1"});
    EXPECT_EQ(r.out, header("Unsubscribe from sub-1") + info("Connecting to ws://127.0.0.9:9100") +
                         kv("Subscription ID", "sub-1") + ok("Unsubscribe request prepared") + "\n");
    const std::string listen_tail = info("Press Ctrl+C to stop listening") +
                                    warn("WebSocket streaming not yet implemented in CLI") +
                                    info("Use the web client for real-time subscriptions") + "\n";
    r = run({"websocket", "listen"});
    EXPECT_EQ(r.out, header("Listening on ws://127.0.0.9:9100") + listen_tail);
    config.node.websocket_port.reset();
    r = run({"websocket", "listen", "-p", "9000"});
    EXPECT_EQ(r.out, header("Listening on ws://127.0.0.9:9000") + listen_tail);
    r = run({"websocket", "listen", "-h", "example.invalid", "--port=0"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Listening on ws://example.invalid:0") + listen_tail);
}

// A node that lies about its envelope, resets, floods or cuts its reply is a failed call: one line
// (or the run's error), never a crash.
TEST_F(NodeReport, MisbehavingNodesAreFailedCalls) {
    // Each case pairs a reply with how the connection behaves. The cases are: a mismatched id,
    // bytes that are not JSON, a line with no end, a reset, a close without reply, 5000 levels of
    // nesting, and one line of 16777217 bytes.
    struct Case {
        const char* name;
        FakeReply reply;
        FakeConnection behaviour;
    };
    const Case cases[] = {
        {"wrong id", FakeReply::result(json::object()).with_id(99), FakeConnection::Answer},
        {"garbage", FakeReply::raw("\x01\xff not json\n"), FakeConnection::Answer},
        {"no line end", FakeReply::raw("{\"id\":1"), FakeConnection::Answer},
        {"reset", FakeReply::result(json::object()), FakeConnection::Reset},
        {"silent close", FakeReply::result(json::object()), FakeConnection::AcceptAndClose},
        {"deep nesting", FakeReply::result_text(std::string(5000, '[') + std::string(5000, ']')), FakeConnection::Answer},
        {"flood", FakeReply::line_of_size(16777217), FakeConnection::Answer},
    };
    for (const Case& c : cases) {
        FakeNode bad;
        bad.on("getChainInfo", c.reply);
        bad.set_behaviour(c.behaviour);
        const RunResult r = run_with(config, {"node", "status", at(bad.port())});
        // All of these give the same unreachable line with exit 0, as the status report does for a
        // closed port.
        EXPECT_EQ(r.code, 0) << c.name << r.err;
        EXPECT_EQ(r.out, header("Node Status (" + at(bad.port()) + ")") +
                             err("Cannot reach " + at(bad.port()) + " \u2014 Cannot reach node at " + at(bad.port())) +
                             "\n")
            << c.name;
    }
}

TEST_F(NodeReport, HostileTextNeverReachesTheTerminal) {
    // The text mixes terminal escape sequences, C0 controls, DEL and C1 characters, written both
    // as raw bytes and as UTF-8 code points.
    const std::string nasty = "\x1b[2J\x1b]0;owned\x07\r\n\x7f\u009b31m\u0085";
    node.on("getChainInfo", json{{"network", "net" + nasty}, {"tip_hash", nasty + "abc"}});
    node.on("getNodeInfo", json{{"pool_bind", nasty}});
    node.on("getPeerInfo", json{{"peers", json::array({json{{"address", nasty}}})}});
    node.on("getMempoolInfo", json{{"transaction_model", nasty}, {"template_total_fees_vorq", nasty}});
    node.on("getBlock", json{{nasty, nasty}});
    node.on("sync_peers", json::array({nasty}));
    // A raw reply with bytes that are not UTF-8 around control sequences, so the filter is also
    // tested on undecodable input.
    node.on("getBlockByHeight", FakeReply::result_text("{\"hash_hex\":\"\xff\x9b[2J\xc2\x9b" "1m\"}"));
    node.on("getTransaction", FakeReply::error(json{{"code", 1}, {"message", nasty}}));
    node.on("getAccountTransaction", FakeReply::error(json{{"code", 1}, {"message", nasty}}));
    const std::vector<std::vector<std::string>> runs = {
        {"status"}, {"peers"}, {"mempool"}, {"block", "h"}, {"blocks", "1"},
        {"sync"},   {"tx", "t"}, {"rpc", "getBlock"}, {"rpc", "getTransaction"},
    };
    // Every report path, success and error alike, is checked on stdout and stderr.
    for (const auto& args : runs) {
        const RunResult r = run(args);
        EXPECT_TRUE(free_of_terminal_controls(r.out)) << args[0] << ": " << r.out;
        EXPECT_TRUE(free_of_terminal_controls(r.err)) << args[0] << ": " << r.err;
    }
    // The JSON stays the same value: controls are written as escapes.
    const RunResult r = run({"rpc", "getBlock"});
    // Parsing the printed reply back must give the same object, keys included.
    const json printed = json::parse(r.out);
    EXPECT_EQ(printed, (json{{nasty, nasty}}));
    EXPECT_NE(r.out.find("\\u001b[2J"), std::string::npos);
    EXPECT_NE(r.out.find("\\u007f\\u009b31m\\u0085"), std::string::npos);
    // In the status report each control character becomes one U+FFFD, while printable parts such
    // as "[2J" and "31m" stay.
    EXPECT_NE(run({"status"}).out.find(kv("Network", "net\uFFFD[2J\uFFFD]0;owned\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD31m\uFFFD")),
              std::string::npos);
}

// A node that accepts and never answers holds the command only as long as the client's limits.
TEST(NodeCommandLimits, StallingNodeEndsWithinTheLimits) {
    // The node accepts connections and never answers, so only the 200 ms limits, with no retries,
    // end each call.
    FakeNode stalling;
    stalling.set_behaviour(FakeConnection::Stall);
    NodeRpcOptions limits;
    limits.connect_timeout = std::chrono::milliseconds(200);
    limits.request_timeout = std::chrono::milliseconds(200);
    limits.max_retries = 0;
    // The config points every host at a closed port, so only the stalling node can be reached by
    // an explicit target.
    const Config config = loopback_config(closed_port());
    const auto started = std::chrono::steady_clock::now();
    // run_node_command prints to stdout itself, so the output is captured around both calls.
    testing::internal::CaptureStdout();
    const Status status = run_node_command(config, node_command::Status{at(stalling.port())}, limits);
    const Status rpc = run_node_command(config, node_command::Rpc{"getChainInfo", "{}", at(stalling.port())}, limits);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The status report treats the stall as an unreachable node and succeeds, while the rpc call
    // returns the failure.
    EXPECT_TRUE(status.ok());
    EXPECT_NE(out.find(err("Cannot reach " + at(stalling.port()) + " \u2014 Cannot reach node at " + at(stalling.port()))),
              std::string::npos)
        << out;
    ASSERT_FALSE(rpc.ok());
    EXPECT_EQ(rpc.error().message(), "Cannot reach node at " + at(stalling.port()));
}

}  // namespace
}  // namespace vorq::test
