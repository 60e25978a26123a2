// `vorq pool ...` through the real binary: the pool is a loopback listener or a refusing port, the
// node behind it a fake node.
#include <gtest/gtest.h>

#include "node_test_env.hpp"

namespace vorq::test {
namespace {

using nlohmann::json;

// Fixture for `vorq pool` runs. `closed` must be declared before `config` because members are
// initialised in declaration order, and `loopback_config` reads its port to aim every host at a
// refusing socket. Each test then points single ports at `pool`, which only accepts TCP, or at
// `node`, which answers RPC.
class PoolReport : public ::testing::Test {
protected:
    ClosedLoopbackPort closed;
    LoopbackListener pool;
    FakeNode node;
    Config config = loopback_config(closed.port());

    // Prepends the command group, so run({"stats"}) executes `vorq pool stats` with the fixture's
    // config as it stands at that moment. Config edits between runs in one test take effect on the
    // next run.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "pool");
        return run_with(config, std::move(args));
    }
    // Opening lines of every stats report, printed whether or not the pool or the node answers.
    std::string stats_head(std::uint16_t pool_port) const {
        return header("Pool Stats") + kv("Pool host", at(pool_port)) +
               kv("Algorithm", "star_weave_osmir_talvine_v2 (OsmirTalvine)") + kv("Protocol", "VORQ stratum v3 (TCP)");
    }
};

TEST_F(PoolReport, StatsWithPoolAndNodeUp) {
    config.topology.edge.pool_port = pool.port();
    config.topology.core.rpc_port = closed.port();
    config.topology.edge.rpc_port = node.port();
    // "size" feeds the pending line and "template_transactions" feeds the template line.
    node.on("getMempoolInfo", json{{"size", 4}, {"template_transactions", 2}});
    const RunResult r = run({"stats"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, stats_head(pool.port()) + ok("Pool stratum reachable (" + at(pool.port()) + ")") +
                         kv("Mempool txs", "4 pending") + kv("Template txs", "2") + "\n");
    // The mempool query must carry an empty params object, neither absent nor null.
    EXPECT_EQ(params_of(node.requests().at(0)), json::object());
}

TEST_F(PoolReport, StatsWithPoolDownStillAsksTheNode) {
    config.topology.edge.rpc_port = node.port();
    node.on("getMempoolInfo", json{{"template_transactions", 1}});
    // The padded upper-case " EDGE " is expected to select the edge host. Its pool port stays at
    // the closed default, so the probe warns, yet the node is still asked. The reply has no
    // "size", so it prints as 0 pending.
    const RunResult r = run({"stats", " EDGE "});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, stats_head(closed.port()) +
                         warn("Pool stratum not reachable (" + at(closed.port()) +
                              ") \u2014 start with: vorq start pool") +
                         kv("Mempool txs", "0 pending") + kv("Template txs", "1") + "\n");
}

// The node port stays closed, so only the pool lines appear and stderr stays empty.
TEST_F(PoolReport, StatsWithNodeDownPrintsNoNodeLines) {
    config.topology.edge.pool_port = pool.port();
    const RunResult r = run({"stats"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, stats_head(pool.port()) + ok("Pool stratum reachable (" + at(pool.port()) + ")") + "\n");
    EXPECT_EQ(r.err, "");
}

// A host:port target replaces both the stratum probe address and the RPC address. The fake node
// accepts the bare probe connection without logging a request, so exactly one method is recorded,
// and the missing template count prints as 0.
TEST_F(PoolReport, HostPortTargetIsUsedForProbeAndNode) {
    node.on("getMempoolInfo", json{{"size", 1}});
    const RunResult r = run({"stats", at(node.port())});
    EXPECT_EQ(r.out, stats_head(node.port()) + ok("Pool stratum reachable (" + at(node.port()) + ")") +
                         kv("Mempool txs", "1 pending") + kv("Template txs", "0") + "\n");
    EXPECT_EQ(methods_of(node), std::vector<std::string>{"getMempoolInfo"});
}

// Three runs on one fixture, changing config between them: pool down, both up, then node down.
TEST_F(PoolReport, MinersAsksTheNodeOnlyWhenThePoolAnswers) {
    config.topology.edge.rpc_port = node.port();
    node.on("getBlockTemplate", json{{"height", 77}, {"difficulty", "9"}});
    RunResult r = run({"miners"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Active Workers") + info("Pool stratum: " + at(closed.port())) +
                         warn("Pool stratum not reachable \u2014 cannot query worker sessions") + "\n");
    // With the pool closed, the node is never even connected to.
    EXPECT_EQ(node.connection_count(), 0u);

    // The pool is now up. "difficulty" is sent as the string "9" and the report expects 0, so only
    // a numeric value is read.
    config.topology.edge.pool_port = pool.port();
    r = run({"miners"});
    EXPECT_EQ(r.out, header("Active Workers") + info("Pool stratum: " + at(pool.port())) +
                         ok("Pool stratum is accepting connections") + kv("Current template height", "77") +
                         kv("Current difficulty", "0") +
                         info("Live per-worker session info requires pool metrics endpoint (Phase 4).") + "\n");

    // Pool up but node refused: the template warning carries the connection error text.
    config.topology.edge.rpc_port = closed.port();
    r = run({"miners"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Active Workers") + info("Pool stratum: " + at(pool.port())) +
                         warn("Node block template unavailable: Cannot reach node at " + at(closed.port())) + "\n");
}

// Reads config only. The core pool host is an unresolvable .invalid name, yet the command
// succeeds.
TEST_F(PoolReport, ConfigNeedsNothingRunning) {
    config.topology.core.pool_host = "pool.core.invalid";
    config.topology.core.pool_port = 3333;
    const RunResult r = run({"config", "core"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Pool Config") + kv("Host", "pool.core.invalid") + kv("Port", "3333") +
                         kv("Algorithm", "star_weave_osmir_talvine_v2") + "\n");
}

// Without --address the configured wallet is sent; --address overrides it. The stats print as
// 2-space indented JSON with keys sorted, as nlohmann::json objects keep them.
TEST_F(PoolReport, EarningsOfTheGivenOrConfiguredAddress) {
    config.topology.edge.rpc_port = node.port();
    config.miner.wallet = "vorq1configured";
    node.on("get_miner_stats", json{{"shares", 3}, {"pending", "0.1"}});
    RunResult r = run({"earnings"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("PPLNS Earnings") + "{\n  \"pending\": \"0.1\",\n  \"shares\": 3\n}\n\n");
    r = run({"earnings", "--address", "vorq1given"});
    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(params_of(requests[0]), (json{{"address", "vorq1configured"}}));
    EXPECT_EQ(params_of(requests[1]), (json{{"address", "vorq1given"}}));

    // A trailing host:port sends the query to the closed port; that becomes a warning while the
    // exit code stays 0.
    r = run({"earnings", "--address", "x", at(closed.port())});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("PPLNS Earnings") +
                         warn("Pool earnings not available: Cannot reach node at " + at(closed.port())) + "\n");
}

// An empty wallet with no flag, and an explicit empty --address even with a wallet configured,
// both count as no address. Here the report ends right after the warning, with no extra newline.
TEST_F(PoolReport, EarningsWithoutAnAddressWarnsAndSucceeds) {
    for (const auto& args : {std::vector<std::string>{"earnings"}, std::vector<std::string>{"earnings", "--address", ""}}) {
        config.miner.wallet = args.size() == 1 ? "" : "vorq1configured";
        const RunResult r = run(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header("PPLNS Earnings") + warn("No address specified. Use --address <addr>"));
    }
}

// The key and value carry ESC, the C1 CSI U+009B and DEL. The output must hold none of them yet
// parse back to the same JSON, so they must be escaped rather than replaced.
TEST_F(PoolReport, HostileNodeTextIsDefused) {
    config.topology.edge.rpc_port = node.port();
    const json nasty{{"\x1b[31m", "\u009b2J\x7f"}};
    node.on("get_miner_stats", nasty);
    const RunResult r = run({"earnings", "--address", "a"});
    EXPECT_TRUE(free_of_terminal_controls(r.out)) << r.out;
    EXPECT_EQ(json::parse(r.out.substr(header("PPLNS Earnings").size())), nasty);
}

}  // namespace
}  // namespace vorq::test
