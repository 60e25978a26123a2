// The node method table: params as sent and the result readers with each caller's fallbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorq/node_methods.hpp"

namespace vorq {
namespace {

using nlohmann::json;

// Params are compared as dumped: sorted keys, no spaces, escaped quotes. The full uint64 height
// goes out as an integer token, not a float.
TEST(NodeMethods, ParamsBytes) {
    EXPECT_EQ(empty_params().dump(), "{}");
    EXPECT_EQ(block_by_height_params(18446744073709551615ULL).dump(), R"({"height":18446744073709551615})");
    EXPECT_EQ(block_by_hash_params("12a").dump(), R"({"hash":"12a"})");
    EXPECT_EQ(transaction_params("t\"x").dump(), R"({"txid":"t\"x"})");
    EXPECT_EQ(address_params("vorq1abc").dump(), R"({"address":"vorq1abc"})");
}

// The amount is always sent as a JSON float, so 2.0 keeps its ".0". The memo member appears only
// when the optional holds a value, and an empty memo is still sent. Sorted keys put memo between
// from and to.
TEST(NodeMethods, SubmitTransactionParams) {
    const struct {
        double amount;
        std::optional<std::string> memo;
        const char* sent;
    } cases[] = {
        {2.0, std::nullopt, R"({"amount":2.0,"from":"a","to":"b"})"},
        {0.1, std::nullopt, R"({"amount":0.1,"from":"a","to":"b"})"},
        {1.5, std::string("hi"), R"({"amount":1.5,"from":"a","memo":"hi","to":"b"})"},
        {std::numeric_limits<double>::infinity(), std::nullopt, R"({"amount":null,"from":"a","to":"b"})"},
        {std::nan(""), std::string(""), R"({"amount":null,"from":"a","memo":"","to":"b"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(submit_transaction_params(c.amount, "a", "b", c.memo).dump(), c.sent);
}

// Any single valid JSON value, whatever its type, is sent as given, with white space around it
// allowed. Text that does not parse, is empty or holds a second value falls back to an empty
// object.
TEST(NodeMethods, RpcParamsFromText) {
    const struct {
        const char* text;
        json sent;
    } cases[] = {
        {"{}", json::object()},
        {"  {\"b\":1,\"a\":2}\n", json{{"a", 2}, {"b", 1}}},
        {"[1,2]", json::array({1, 2})},
        {"5", json(5)},
        {"\"s\"", json("s")},
        {"null", json(nullptr)},
        {"not json", json::object()},
        {"", json::object()},
        {"   ", json::object()},
        {"{} {}", json::object()},
    };
    for (const auto& c : cases) EXPECT_EQ(rpc_params_from_text(c.text), c.sent) << c.text;
    // Five hundred nested arrays are treated like unparseable text and also fall back to {}.
    EXPECT_EQ(rpc_params_from_text(std::string(500, '[') + std::string(500, ']')), json::object());
}

// read_u64 accepts only integer tokens within uint64. 18446744073709551616 overflows, and 12.0 and
// 1.2e1 are rejected because they are float tokens. Keys are case-sensitive, and a result that is
// not an object yields nothing.
TEST(NodeMethods, UnsignedMembers) {
    const struct {
        const char* result;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {R"({"chain_height":12})", 12},
        {R"({"chain_height":0})", 0},
        {R"({"chain_height":18446744073709551615})", UINT64_MAX},
        {R"({"chain_height":18446744073709551616})", std::nullopt},
        {R"({"chain_height":12.0})", std::nullopt},
        {R"({"chain_height":1.2e1})", std::nullopt},
        {R"({"chain_height":"12"})", std::nullopt},
        {R"({"chain_height":-1})", std::nullopt},
        {R"({"chain_height":null})", std::nullopt},
        {R"({"Chain_height":12})", std::nullopt},
        {R"({"height":12})", std::nullopt},
        {R"([12])", std::nullopt},
        {R"(12)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        const json result = json::parse(c.result);
        EXPECT_EQ(read_u64(result, "chain_height"), c.value);
        // Every caller falls back to 0, except the monitor, which keeps the height it has.
        EXPECT_EQ(read_chain_height(result), c.value.value_or(0));
        EXPECT_EQ(read_chain_summary(result).chain_height, c.value.value_or(0));
        EXPECT_EQ(read_node_status_chain_info(result).chain_height, c.value.value_or(0));
        EXPECT_EQ(read_monitor_chain_info(result).chain_height, c.value);
    }
}

// Each reader has its own placeholders for missing members: "?" for the summary, "unknown" and
// "mainnet" for the node status, and an empty hash for the monitor.
TEST(NodeMethods, ChainInfoFallbacksPerCaller) {
    const json empty = json::object();
    EXPECT_EQ(read_chain_summary(empty).tip_hash, "?");
    const auto status = read_node_status_chain_info(empty);
    EXPECT_EQ(status.tip_hash, "unknown");
    EXPECT_EQ(status.network, "mainnet");
    EXPECT_EQ(status.protocol_version, 0U);
    EXPECT_EQ(status.mempool_transactions, 0U);
    EXPECT_EQ(read_monitor_chain_info(empty).tip_hash, "");

    const json full = {{"chain_height", 9}, {"tip_hash", "ab"}, {"network", "testnet"}, {"protocol_version", 3},
                       {"mempool_transactions", 4}, {"height", 8}, {"peer_count", 2}};
    const auto s = read_node_status_chain_info(full);
    EXPECT_EQ(s.tip_hash, "ab");
    EXPECT_EQ(s.network, "testnet");
    EXPECT_EQ(s.protocol_version, 3U);
    EXPECT_EQ(s.mempool_transactions, 4U);

    // Only the explorer reads `height` (and `peer_count`).
    const json height_only = {{"height", 12}, {"tip_hash", 5}};
    // read_chain_height reads chain_height only, so a result with just height gives 0.
    EXPECT_EQ(read_chain_height(height_only), 0U);
    EXPECT_EQ(read_chain_summary(height_only).tip_hash, "?");
    // The explorer reads height, not chain_height: on full it gives 8, where the other readers
    // give 9.
    const auto explorer = read_explorer_chain_info(full);
    EXPECT_EQ(explorer.height, 8U);
    EXPECT_EQ(explorer.peer_count, 2U);
    EXPECT_EQ(explorer.tip_hash, "ab");
    EXPECT_EQ(read_explorer_chain_info(height_only).height, 12U);
    // The explorer's tip_hash placeholder is an empty string, unlike the summary's "?".
    EXPECT_EQ(read_explorer_chain_info(height_only).tip_hash, "");
}

TEST(NodeMethods, NodeInfo) {
    // A default-built NodeInfo already carries the placeholders, 0 peers and "?" bind, that a
    // wrong-typed reply also falls back to.
    const NodeInfo failed{};
    EXPECT_EQ(failed.known_peers, 0U);
    EXPECT_EQ(failed.pool_bind, "?");
    const auto info = read_node_info(json{{"known_peers", 6}, {"pool_bind", "0.0.0.0:8444"}});
    EXPECT_EQ(info.known_peers, 6U);
    EXPECT_EQ(info.pool_bind, "0.0.0.0:8444");
    // A string known_peers and a numeric pool_bind each count as missing.
    EXPECT_EQ(read_node_info(json{{"known_peers", "6"}, {"pool_bind", 1}}).pool_bind, "?");
}

// read_peers yields nothing unless the result is an object whose peers member is an array. An
// empty array gives an empty list, not nothing.
TEST(NodeMethods, Peers) {
    EXPECT_FALSE(read_peers(json::array({1})));
    EXPECT_FALSE(read_peers(json::object()));
    EXPECT_FALSE(read_peers(json{{"peers", json::object()}}));
    EXPECT_TRUE(read_peers(json{{"peers", json::array()}})->empty());

    const auto peers = read_peers(json::parse(
        R"({"peers":[{"address":"a:1","host":"h","height":5},{"host":"h:2","height":-1},{"address":3},7]})"));
    ASSERT_TRUE(peers);
    // No entry is dropped: every array element, even the bare 7, becomes one row.
    ASSERT_EQ(peers->size(), 4U);
    EXPECT_EQ((*peers)[0].address, "a:1");
    EXPECT_EQ((*peers)[0].height, 5U);
    // Without an address member the row takes host ("h:2"), and address wins when both are present
    // ("a:1" over "h"). A negative height reads as 0.
    EXPECT_EQ((*peers)[1].address, "h:2");
    EXPECT_EQ((*peers)[1].height, 0U);
    // A non-string address and a non-object element both read as "unknown".
    EXPECT_EQ((*peers)[2].address, "unknown");
    EXPECT_EQ((*peers)[3].address, "unknown");
}

TEST(NodeMethods, Blocks) {
    const json numeric = {{"hash_hex", "abc"}, {"timestamp", 1700000000}, {"transactions", json::array({1, 2})}};
    const json textual = {{"hash", "def"}, {"timestamp", "2024-01-01T00:00:00Z"}, {"tx_count", 9},
                          {"transactions", json::array({1})}};

    // read_block_row reads only hash_hex and a numeric timestamp, and counts the transactions
    // array. The textual block therefore gives "?", 0 and 1, although it claims tx_count 9.
    const auto row = read_block_row(numeric);
    EXPECT_EQ(row.hash_hex, "abc");
    EXPECT_EQ(row.timestamp, 1700000000U);
    EXPECT_EQ(row.transaction_count, 2U);
    const auto other = read_block_row(textual);
    EXPECT_EQ(other.hash_hex, "?");
    EXPECT_EQ(other.timestamp, 0U);
    EXPECT_EQ(other.transaction_count, 1U);

    // read_explorer_block takes its hash from hash_hex or hash, accepts only a text timestamp, and
    // prefers tx_count to the array length: 9 rather than 1 for the textual block.
    const auto e1 = read_explorer_block(numeric);
    EXPECT_EQ(e1.hash, "abc");
    EXPECT_EQ(e1.timestamp, "");  // a numeric timestamp is not shown
    EXPECT_EQ(e1.tx_count, 2U);
    const auto e2 = read_explorer_block(textual);
    EXPECT_EQ(e2.hash, "def");
    EXPECT_EQ(e2.timestamp, "2024-01-01T00:00:00Z");
    EXPECT_EQ(e2.tx_count, 9U);
    // A result that is not an object gives empty text and a zero count.
    const auto e3 = read_explorer_block(json("x"));
    EXPECT_EQ(e3.hash, "");
    EXPECT_EQ(e3.tx_count, 0U);

    // The genesis hash comes from hash_hex, with "?" when it is absent.
    EXPECT_EQ(read_genesis_hash(json::object()), "?");
    EXPECT_EQ(read_genesis_hash(numeric), "abc");
}

TEST(NodeMethods, MempoolAndTemplate) {
    const auto empty = read_mempool_info(json::object());
    EXPECT_EQ(empty.size, 0U);
    EXPECT_EQ(empty.template_transactions, 0U);
    // The fee total stays as text, so a missing value shows "0" and is never parsed or rounded.
    EXPECT_EQ(empty.template_total_fees_vorq, "0");
    EXPECT_EQ(empty.transaction_model, "unknown");
    const auto full = read_mempool_info(json{{"size", 3}, {"template_transactions", 2},
                                             {"template_total_fees_vorq", "0.5"}, {"transaction_model", "account"}});
    EXPECT_EQ(full.size, 3U);
    EXPECT_EQ(full.template_transactions, 2U);
    EXPECT_EQ(full.template_total_fees_vorq, "0.5");
    EXPECT_EQ(full.transaction_model, "account");
    // The monitor counts mempool_transactions and ignores size: 4, not 9.
    EXPECT_EQ(read_monitor_mempool_transactions(json{{"mempool_transactions", 4}, {"size", 9}}), 4U);

    const auto t = read_block_template(json{{"height", 10}, {"difficulty", 1.5}});
    EXPECT_EQ(t.height, 10U);
    // difficulty is read as an unsigned integer, so the float 1.5 falls back to 0.
    EXPECT_EQ(t.difficulty, 0U);
}

// balance_tessers must be a string. It is parsed as a decimal with an optional sign, fraction and
// exponent, then divided by 1,000,000: "1500000" gives 1.5, and "0.5" gives 0.0000005. A numeric
// member, leading space, empty text, hex or a doubled sign all give 0.
TEST(NodeMethods, BalanceAndTxid) {
    const struct {
        json result;
        double vorq;
    } cases[] = {
        {json{{"balance_tessers", "1500000"}}, 1.5},
        {json{{"balance_tessers", 1500000}}, 0.0},
        {json{{"balance_tessers", "+2e6"}}, 2.0},
        {json{{"balance_tessers", "0.5"}}, 0.0000005},
        {json{{"balance_tessers", ".5e6"}}, 0.5},
        {json{{"balance_tessers", "-1000000"}}, -1.0},
        {json{{"balance_tessers", "abc"}}, 0.0},
        {json{{"balance_tessers", " 1"}}, 0.0},
        {json{{"balance_tessers", ""}}, 0.0},
        {json{{"balance_tessers", "0x10"}}, 0.0},
        {json{{"balance_tessers", "+-1"}}, 0.0},
        {json::object(), 0.0},
        {json::array(), 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(read_balance_vorq(c.result), c.vorq) << c.result.dump();
    // Out-of-range text gives infinity instead of 0.
    EXPECT_TRUE(std::isinf(read_balance_vorq(json{{"balance_tessers", "1e400"}})));

    // The txid must be a string. Any other type, or a null result, gives "?".
    EXPECT_EQ(read_submitted_txid(json{{"txid", "ab12"}}), "ab12");
    EXPECT_EQ(read_submitted_txid(json{{"txid", 5}}), "?");
    EXPECT_EQ(read_submitted_txid(nullptr), "?");
}

}  // namespace
}  // namespace vorq
