// `vorq topology ...` through the real binary: two fake nodes, loopback pools and VPN addresses on
// 127.0.0.1.
#include <gtest/gtest.h>

#include "commands/topology.hpp"
#include "node_test_env.hpp"

namespace vorq::test {
namespace {

using nlohmann::json;

const std::string k_hash64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Step label: two spaces, the text padded with spaces to 18 columns, then one space. "Core RPC" (8
// characters) gets 10 pad spaces, and resize would truncate anything longer than 18.
std::string label(std::string_view text) {
    std::string padded(text);
    padded.resize(18, ' ');
    return "  " + padded + " ";
}

// Both nodes and both pools are up by default; `closed` precedes `config` so loopback_config can
// read its port.
class TopologyReport : public ::testing::Test {
protected:
    ClosedLoopbackPort closed;
    FakeNode core;
    FakeNode edge;
    LoopbackListener core_pool;
    LoopbackListener edge_pool;
    Config config = loopback_config(closed.port());

    void SetUp() override {
        config.topology.core.rpc_port = core.port();
        config.topology.core.pool_host = "core-pool.invalid";  // the core pool is probed at the RPC host
        config.topology.core.pool_port = core_pool.port();
        config.topology.edge.rpc_port = edge.port();
        config.topology.edge.pool_port = edge_pool.port();
    }
    // run("status") executes `vorq topology status` with the current config.
    RunResult run(std::string sub) { return run_with(config, {"topology", std::move(sub)}); }
    // Expected text after a label when that RPC port refuses.
    std::string down(std::uint16_t port) const { return at(port) + " \u2014 Cannot reach node at " + at(port); }
};

// Core has a VPN address and the edge pool is moved to the refusing port, so only core prints a
// VPN line and the edge pool warns. 100 vs 97 gives diff=3.
TEST_F(TopologyReport, StatusOfBothHosts) {
    core.on("getChainInfo", json{{"chain_height", 100}, {"tip_hash", k_hash64}});
    core.on("getNodeInfo", json{{"known_peers", 3}});
    edge.on("getChainInfo", json{{"chain_height", 97}, {"tip_hash", "abcdefgh"}});
    config.topology.core.vpn_ip = "100.64.0.1";
    config.topology.edge.pool_port = closed.port();
    const RunResult r = run("status");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + header("Topology Status") + info("Core") +
                         ok("  RPC " + at(core.port()) + " height=100 peers=3 tip=001122334455...") +
                         ok("  Pool  " + at(core_pool.port()) + " accepting connections") +
                         kv("  VPN IP", "100.64.0.1") + info("Edge") +
                         ok("  RPC " + at(edge.port()) + " height=97 peers=0 tip=abcdefgh...") +
                         warn("  Pool  " + at(closed.port()) + " not reachable") +
                         warn("Sync   core=100 edge=97 diff=3 (core ahead)") + "\n");
    EXPECT_EQ(methods_of(core), (std::vector<std::string>{"getChainInfo", "getNodeInfo"}));
    // Edge is asked for node info too; it has no handler, so its line shows peers=0.
    EXPECT_EQ(methods_of(edge), (std::vector<std::string>{"getChainInfo", "getNodeInfo"}));
}

// The string "7" and a null height both read as 0, so that case reports in sync.
TEST_F(TopologyReport, StatusSyncLine) {
    struct Case {
        json core_height, edge_height;
        std::string line;
    };
    const Case cases[] = {
        {5, 5, ok("Sync   core=edge=5 (in sync)")},
        {1, 4, warn("Sync   core=1 edge=4 diff=3 (edge ahead)")},
        {"7", json(), ok("Sync   core=edge=0 (in sync)")},
    };
    for (const Case& c : cases) {
        core.on("getChainInfo", json{{"chain_height", c.core_height}});
        edge.on("getChainInfo", json{{"chain_height", c.edge_height}});
        const RunResult r = run("status");
        EXPECT_TRUE(r.out.ends_with(c.line + "\n")) << r.out;
    }
}

// With edge RPC down, its pool and VPN lines still print. Core's empty chain info gives height=0
// and tip=?.
TEST_F(TopologyReport, StatusWithTheEdgeNodeDown) {
    core.on("getChainInfo", json::object());
    config.topology.edge.rpc_port = closed.port();
    config.topology.edge.vpn_ip = "100.64.0.2";
    const RunResult r = run("status");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.ends_with(info("Edge") + err("  RPC " + down(closed.port())) +
                                ok("  Pool  " + at(edge_pool.port()) + " accepting connections") +
                                kv("  VPN IP", "100.64.0.2") +
                                warn("Sync   cannot compare \u2014 one or both nodes unreachable") + "\n"))
        << r.out;
    EXPECT_NE(r.out.find(ok("  RPC " + at(core.port()) + " height=0 peers=0 tip=?...")), std::string::npos);
}

TEST_F(TopologyReport, EndToEndAllPass) {
    for (FakeNode* node : {&core, &edge}) {
        node->on("getChainInfo", json{{"chain_height", 10}});
        node->on("getBlockByHeight", json{{"hash_hex", std::string(canonical_genesis_hash)}});
    }
    config.topology.core.vpn_ip = "127.0.0.1";
    config.topology.edge.vpn_ip = "127.0.0.1";
    const RunResult r = run("e2e");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + header("E2E Topology Test") + label("Core RPC") + "PASS " + at(core.port()) +
                         " height=10\n" + label("Edge RPC") + "PASS " + at(edge.port()) + " height=10\n" +
                         label("Core Pool") + "PASS " + at(core_pool.port()) + " TCP open\n" + label("Edge Pool") +
                         "PASS " + at(edge_pool.port()) + " TCP open\n" + label("VPN (Tailscale)") +
                         "PASS core VPN " + at(core.port()) + " reachable\n" + "PASS edge VPN " + at(edge.port()) +
                         " reachable\n" + label("Genesis Hash") + "PASS core=edge=canonical " +
                         std::string(canonical_genesis_hash.substr(0, 16)) + "...\n" + "\n" +
                         ok("E2E topology test passed") + "\n");
    for (FakeNode* node : {&core, &edge}) {
        EXPECT_EQ(methods_of(*node), (std::vector<std::string>{"getChainInfo", "getBlockByHeight"}));
        EXPECT_EQ(params_of(node->requests().at(1)), json::object());  // no height: the node answers block 0
    }
}

// Mismatched hashes fail and show 12 characters of each; equal non-canonical hashes pass and show
// 16. An absent hash and a non-string hash both read as "?" and so compare equal. Only the
// mismatch counts as a failure, and the exit code stays 0 even then.
TEST_F(TopologyReport, EndToEndGenesisVerdicts) {
    struct Case {
        json core_block, edge_block;
        std::string line;
        std::string summary;
    };
    const std::string a = "aaaaaaaaaaaaaaaaaaaaaaaa", b = "bbbbbbbbbbbbbbbbbbbbbbbb";
    const Case cases[] = {
        {json{{"hash_hex", a}}, json{{"hash_hex", b}}, "FAIL core=aaaaaaaaaaaa... edge=bbbbbbbbbbbb... MISMATCH\n",
         err("E2E topology test failed with 1 failure(s)")},
        {json{{"hash_hex", a}}, json{{"hash_hex", a}}, "PASS core=edge=aaaaaaaaaaaaaaaa... (non-canonical)\n",
         ok("E2E topology test passed")},
        {json::object(), json{{"hash_hex", 7}}, "PASS core=edge=?... (non-canonical)\n", ok("E2E topology test passed")},
    };
    for (const Case& c : cases) {
        core.on("getChainInfo", json::object());
        edge.on("getChainInfo", json::object());
        core.on("getBlockByHeight", c.core_block);
        edge.on("getBlockByHeight", c.edge_block);
        const RunResult r = run("e2e");
        EXPECT_EQ(r.code, 0);
        // Neither VPN address is set in these runs, so every case skips the VPN probe.
        EXPECT_TRUE(r.out.ends_with(label("VPN (Tailscale)") + "WARN VPN IPs not configured; skipping VPN probe\n" +
                                    label("Genesis Hash") + c.line + "\n" + c.summary + "\n"))
            << r.out;
    }
}

// The three failures are core RPC, edge RPC and core pool. VPN and genesis warnings are not
// counted. Both VPN probes hit the closed port because both RPC ports were moved there.
TEST_F(TopologyReport, EndToEndWithBothNodesDown) {
    config.topology.core.rpc_port = closed.port();
    config.topology.edge.rpc_port = closed.port();
    config.topology.core.pool_port = closed.port();
    config.topology.core.vpn_ip = "127.0.0.1";
    config.topology.edge.vpn_ip = "127.0.0.1";
    const RunResult r = run("e2e");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner() + header("E2E Topology Test") + label("Core RPC") + "FAIL " + down(closed.port()) +
                         "\n" + label("Edge RPC") + "FAIL " + down(closed.port()) + "\n" + label("Core Pool") +
                         "FAIL " + at(closed.port()) + " TCP closed\n" + label("Edge Pool") + "PASS " +
                         at(edge_pool.port()) + " TCP open\n" + label("VPN (Tailscale)") + "WARN core VPN " +
                         at(closed.port()) + " not reachable\n" + "WARN edge VPN " + at(closed.port()) +
                         " not reachable\n" + label("Genesis Hash") +
                         "WARN Cannot verify genesis hash \u2014 one or both nodes unreachable\n" + "\n" +
                         err("E2E topology test failed with 3 failure(s)") + "\n");
}

// The VPN probe needs both addresses; with only core's set, it is skipped.
TEST_F(TopologyReport, EndToEndProbesNoVpnWhenOnlyOneAddressIsSet) {
    config.topology.core.vpn_ip = "127.0.0.1";
    config.topology.core.rpc_port = closed.port();
    config.topology.edge.rpc_port = closed.port();
    const RunResult r = run("e2e");
    EXPECT_NE(r.out.find(label("VPN (Tailscale)") + "WARN VPN IPs not configured; skipping VPN probe\n"),
              std::string::npos);
}

TEST_F(TopologyReport, ConfigPrintsBothRecordsWithoutNetwork) {
    // Positional fields, matching the printed order: RPC host, RPC port, P2P port, pool host, pool
    // port, VPN IP. Core's P2P port keeps the closed-port default, and its unset VPN prints "(not
    // set)".
    config.topology.edge = {"edge.invalid", 18443, 18444, "pool.invalid", 18445, std::string("100.64.0.2")};
    config.node.rpc_host = "legacy-node.invalid";
    config.pool.host = "legacy-pool.invalid";
    const std::string core_port = port_text(core.port()), closed_port = port_text(closed.port());
    RunResult r = run("config");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Topology Config") + info("Core") + kv("  RPC host", "127.0.0.1") +
                         kv("  RPC port", core_port) + kv("  P2P port", closed_port) +
                         kv("  Pool host", "core-pool.invalid") + kv("  Pool port", port_text(core_pool.port())) +
                         kv("  VPN IP", "(not set)") + info("Edge") + kv("  RPC host", "edge.invalid") +
                         kv("  RPC port", "18443") + kv("  P2P port", "18444") + kv("  Pool host", "pool.invalid") +
                         kv("  Pool port", "18445") + kv("  VPN IP", "100.64.0.2") + info("Legacy defaults") +
                         kv("  node.rpc_host", "legacy-node.invalid") + kv("  pool.host", "legacy-pool.invalid") +
                         "\n");
    // Printing config contacts no node.
    EXPECT_EQ(core.connection_count(), 0u);
}

TEST_F(TopologyReport, HostileTipIsDefused) {
    core.on("getChainInfo", json{{"tip_hash", "\x1b[2J\u009b\x7f"}});
    edge.on("getChainInfo", json::object());
    core.on("getBlockByHeight", json{{"hash_hex", "\x1b]0;a\x07"}});
    edge.on("getBlockByHeight", json{{"hash_hex", "\x1b]0;b\x07"}});
    // Both subcommands are checked. The tip and genesis hashes carry ESC, OSC sequences ended by
    // BEL, C1 CSI and DEL.
    for (const std::string sub : {"status", "e2e"}) {
        const RunResult r = run(sub);
        EXPECT_TRUE(free_of_terminal_controls(r.out)) << r.out;
    }
}

}  // namespace
}  // namespace vorq::test
