/*
 * Tests how a target text picks RPC and pool endpoints from the topology, and the word_form
 * normalising used on target words. A word naming the core or the edge picks that entry for both
 * endpoints, and a host:port picks that address for both. Anything else falls back to the core RPC
 * and the edge pool.
 */
#include <gtest/gtest.h>

#include "config/endpoint.hpp"

namespace vorq {
namespace {

// Each port is distinct, so every expected Endpoint shows which entry it came from. Node and pool
// get other values, so a resolver reading them would fail the cases.
Config topology_config() {
    Config c = Config::defaults();
    c.topology.core = {"core-rpc", 1001, 1002, "core-pool", 1003, std::nullopt};
    c.topology.edge = {"edge-rpc", 2001, 2002, "edge-pool", 2003, std::string("10.0.0.2")};
    c.node = {"node-host", 9, 9, std::nullopt};
    c.pool = {"pool-host", 9};
    return c;
}

TEST(Endpoint, TargetWordsAndAddresses) {
    struct Case {
        std::string target;
        Endpoint rpc;
        Endpoint pool;
    };
    const Endpoint core_rpc{"core-rpc", 1001};
    const Endpoint edge_rpc{"edge-rpc", 2001};
    const Endpoint core_pool{"core-pool", 1003};
    const Endpoint edge_pool{"edge-pool", 2003};
    // Words are trimmed of white space, Unicode included, and compared case-blind. A host:port
    // target is taken as written, keeping a leading blank or an empty host, with a port from 0 to
    // 65535 and an optional +. A trailing blank, a second colon, brackets or an out-of-range port
    // all fall back.
    const Case cases[] = {
        {"core", core_rpc, core_pool},
        {"local", core_rpc, core_pool},
        {"Master", core_rpc, core_pool},
        {"edge", edge_rpc, edge_pool},
        {"EDGE", edge_rpc, edge_pool},
        {"Relay", edge_rpc, edge_pool},
        {" \tedge\n", edge_rpc, edge_pool},
        {"\u00a0vpn\u3000", edge_rpc, edge_pool},
        {"10.1.2.3:8545", {"10.1.2.3", 8545}, {"10.1.2.3", 8545}},
        {"host:+8545", {"host", 8545}, {"host", 8545}},
        {"host:0", {"host", 0}, {"host", 0}},
        {":8545", {"", 8545}, {"", 8545}},
        {" host:1", {" host", 1}, {" host", 1}},
        {"Core:8443", {"Core", 8443}, {"Core", 8443}},
        {"h:1:2", core_rpc, edge_pool},
        {"10.1.2.3", core_rpc, edge_pool},
        {"somewhere", core_rpc, edge_pool},
        {"", core_rpc, edge_pool},
        {"   ", core_rpc, edge_pool},
        {"host:", core_rpc, edge_pool},
        {"host:-1", core_rpc, edge_pool},
        {"host:70000", core_rpc, edge_pool},
        {"host:8545 ", core_rpc, edge_pool},
        {"host:+", core_rpc, edge_pool},
        {"[::1]:8545", core_rpc, edge_pool},
        {"edges", core_rpc, edge_pool},
    };
    const Config config = topology_config();
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_rpc_endpoint(config, c.target), c.rpc) << "'" << c.target << "'";
        EXPECT_EQ(resolve_pool_endpoint(config, c.target), c.pool) << "'" << c.target << "'";
    }
}

TEST(Endpoint, WordForm) {
    // White space is trimmed and only ASCII is lower-cased; the Ü keeps its case.
    EXPECT_EQ(word_form("  GPU2 \n"), "gpu2");
    EXPECT_EQ(word_form("\u2003Ünïcode\u2029"), "Ünïcode");
    EXPECT_EQ(word_form(""), "");
    EXPECT_EQ(word_form("\u200b"), "\u200b");  // zero width space is no white space
}

}  // namespace
}  // namespace vorq
