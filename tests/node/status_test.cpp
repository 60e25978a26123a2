// `vorq status` through the real binary: fake core and edge nodes, a loopback pool and a fake agent.
#include <gtest/gtest.h>

#include "node_test_env.hpp"

namespace vorq::test {
namespace {

using nlohmann::json;
using Reply = FakeHttpServer::Reply;

// 64 hex characters; the status line shows its first 12 followed by "...".
const std::string k_hash64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// SetUp puts core, edge, pool and agent all up, and tests then take single services down. `closed`
// precedes `config` for the same declaration-order reason as the other fixtures.
class StackStatus : public ::testing::Test {
protected:
    ClosedLoopbackPort closed;
    FakeNode core;
    FakeNode edge;
    LoopbackListener pool;
    FakeHttpServer agent;
    Config config = loopback_config(closed.port());

    void SetUp() override {
        config.topology.core.rpc_port = core.port();
        config.topology.edge.rpc_port = edge.port();
        config.topology.edge.pool_port = pool.port();
        // The base URL ends in a slash, yet the health check is still expected at path "/health".
        config.agent.url = agent.base_url() + "/";
        agent.route("GET", "/health", Reply(200, "{}"));
    }
    RunResult run() { return run_with(config, {"status"}); }
    // Footer that every status report ends with.
    std::string tail() const {
        return std::string("\n") + info("Config: ~/.vorq/vorq.toml  (vorq config show)") + "\n";
    }
};

TEST_F(StackStatus, EverythingUp) {
    core.on("getChainInfo", json{{"chain_height", 100}, {"tip_hash", k_hash64}});
    // Edge gets no getNodeInfo handler and no tip_hash, so its line expects peers=0 and tip=?.
    core.on("getNodeInfo", json{{"known_peers", 4}});
    edge.on("getChainInfo", json{{"chain_height", 100}});
    const RunResult r = run();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + header("Stack Status") + ok("Core node    height=100 peers=4 tip=001122334455...") +
                         ok("Edge node    height=100 peers=0 tip=?...") + ok("Sync         core=edge=100 (in sync)") +
                         ok("Edge pool    " + at(pool.port()) + " accepting connections") +
                         ok("L3 agent     Ombrasel online  " + agent.base_url() + "/") + tail());
    const auto requests = agent.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/health");
    // Core must be asked for chain info first and node info second.
    EXPECT_EQ(methods_of(core), (std::vector<std::string>{"getChainInfo", "getNodeInfo"}));
    EXPECT_EQ(params_of(core.requests()[0]), json::object());
}

TEST_F(StackStatus, SyncVerdictsAndTipCuts) {
    struct Case {
        json core_chain, edge_chain;
        std::string core_line, edge_line, sync_line;
    };
    // Case 1: a tip shorter than the cut shows whole, and 105 vs 100 gives diff=5, core ahead.
    // Case 2: "a" plus six two-byte é is 13 bytes; a 12-byte cut would split the sixth é, so only
    // five remain, and a numeric tip shows "?". Case 3: the string "100" and the float 100.0 both
    // read as height 0.
    const Case cases[] = {
        {json{{"chain_height", 105}, {"tip_hash", "abcdefgh"}}, json{{"chain_height", 100}},
         ok("Core node    height=105 peers=0 tip=abcdefgh..."), ok("Edge node    height=100 peers=0 tip=?..."),
         warn("Sync         core=105 edge=100 diff=5 (core ahead)")},
        {json{{"chain_height", 100}, {"tip_hash", "a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}},
         json{{"chain_height", 105}, {"tip_hash", 12}},
         ok("Core node    height=100 peers=0 tip=a\u00e9\u00e9\u00e9\u00e9\u00e9..."),
         ok("Edge node    height=105 peers=0 tip=?..."), warn("Sync         core=100 edge=105 diff=5 (edge ahead)")},
        {json{{"chain_height", "100"}}, json{{"chain_height", 100.0}}, ok("Core node    height=0 peers=0 tip=?..."),
         ok("Edge node    height=0 peers=0 tip=?..."), ok("Sync         core=edge=0 (in sync)")},
    };
    // The same fakes serve every case; on() replaces their handlers before each run.
    for (const Case& c : cases) {
        core.on("getChainInfo", c.core_chain);
        edge.on("getChainInfo", c.edge_chain);
        const RunResult r = run();
        EXPECT_NE(r.out.find(c.core_line + c.edge_line + c.sync_line), std::string::npos) << r.out;
    }
}

// Core RPC and pool are refused and the agent answers HTTP 503, while edge stays up. The exit code
// is still 0 and stderr stays empty.
TEST_F(StackStatus, EveryProbeDown) {
    config.topology.core.rpc_port = closed.port();
    config.topology.edge.pool_port = closed.port();
    agent.route("GET", "/health", Reply(503, "{}"));
    edge.on("getChainInfo", json{{"chain_height", 3}});
    const RunResult r = run();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + header("Stack Status") +
                         err("Core node    " + at(closed.port()) + " \u2014 Cannot reach node at " + at(closed.port())) +
                         ok("Edge node    height=3 peers=0 tip=?...") +
                         warn("Sync         cannot compare \u2014 one or both nodes unreachable") +
                         warn("Edge pool    " + at(closed.port()) + " not reachable") +
                         warn("L3 agent     Ombrasel unreachable  " + agent.base_url() + "/") + tail());
    EXPECT_EQ(r.err, "");
}

// The raw core tip is 9 bytes, under the 12-byte cut, so all of it appears, with each ESC and BEL
// replaced by U+FFFD.
TEST_F(StackStatus, HostileTipIsDefused) {
    core.on("getChainInfo", json{{"tip_hash", "\x1b[2J\x1b]0;x\x07"}});
    edge.on("getChainInfo", json{{"tip_hash", "\u009b\x7f"}});
    const RunResult r = run();
    EXPECT_TRUE(free_of_terminal_controls(r.out)) << r.out;
    EXPECT_NE(r.out.find("tip=\uFFFD[2J\uFFFD]0;x\uFFFD...\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vorq::test
