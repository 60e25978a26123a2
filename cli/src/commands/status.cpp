/*
 * Runs the `status` check. It probes the core node, then the edge node, compares their chain
 * heights, tests the edge host's pool port and asks the agent service for its health, printing one
 * line for each. node_line returns a height only when getChainInfo answered, so the sync line
 * compares heights only when both nodes gave one. The agent probe has three outcomes: an error
 * result when the probe could not be made, true for online and false for unreachable. Every branch
 * only prints, so the function ends with success whatever the probes found.
 */
#include "commands/status.hpp"

#include <fmt/format.h>

#include <optional>

#include "output.hpp"
#include "probes.hpp"
#include "rpc/agent_rpc.hpp"
#include "terminal_text.hpp"
#include "vorq/node_methods.hpp"

namespace vorq {

namespace {

// Tip hashes are cut to at most 12 bytes, at a character boundary, before the "..." that the node
// line adds.
constexpr std::size_t k_tip_bytes = 12;

// Probes one node and prints its line ("Core node    ..." / "Edge node    ..."); the chain height
// when getChainInfo answered.
std::optional<std::uint64_t> node_line(std::string_view label, const TopologyHostConfig& host,
                                       const NodeRpcOptions& rpc) {
    const auto chain = node_rpc_call(host.rpc_host, host.rpc_port, node_method::get_chain_info, empty_params(), rpc);
    if (!chain) {
        print_error(fmt::format("{}{}:{} \u2014 {}", label, host.rpc_host, host.rpc_port,
                                terminal_text(chain.error().message())));
        return std::nullopt;
    }
    const ChainSummary summary = read_chain_summary(*chain);
    const auto info = node_rpc_call(host.rpc_host, host.rpc_port, node_method::get_node_info, empty_params(), rpc);
    // A failed getNodeInfo does not fail the line; peers then shows 0, while height and tip still
    // come from getChainInfo.
    const std::uint64_t peers = info ? read_node_info(*info).known_peers : 0;
    print_ok(fmt::format("{}height={} peers={} tip={}...", label, summary.chain_height, peers,
                         terminal_text(cut_at_char_boundary(summary.tip_hash, k_tip_bytes))));
    return summary.chain_height;
}

}  // namespace

Status run_status(const Config& config, const NodeRpcOptions& rpc) {
    const TopologyConfig& topology = config.topology;
    print_banner();
    print_header("Stack Status");

    // Core is probed before edge; each call prints its own line before the sync line is decided.
    const auto core = node_line("Core node    ", topology.core, rpc);
    const auto edge = node_line("Edge node    ", topology.edge, rpc);
    if (!core || !edge) {
        print_warn("Sync         cannot compare \u2014 one or both nodes unreachable");
    } else if (*core == *edge) {
        print_ok(fmt::format("Sync         core=edge={} (in sync)", *core));
    } else {
        // The smaller height is subtracted from the larger so the unsigned difference cannot wrap:
        // core=105, edge=100 gives diff=5 and "core ahead".
        const std::uint64_t diff = *core > *edge ? *core - *edge : *edge - *core;
        print_warn(fmt::format("Sync         core={} edge={} diff={} ({} ahead)", *core, *edge, diff,
                               *core > *edge ? "core" : "edge"));
    }

    const TopologyHostConfig& edge_host = topology.edge;
    // The edge pool is probed at the edge record's pool_host and pool_port, with no explicit time
    // limit in this call.
    if (tcp_reachable(edge_host.pool_host, edge_host.pool_port)) {
        print_ok(fmt::format("Edge pool    {}:{} accepting connections", edge_host.pool_host, edge_host.pool_port));
    } else {
        print_warn(fmt::format("Edge pool    {}:{} not reachable", edge_host.pool_host, edge_host.pool_port));
    }

    // A probe that cannot be made at all (no usable libcurl) says why, instead of calling the
    // agent unreachable.
    const auto agent = agent_rpc::health(config.agent.url);
    if (!agent) {
        print_error(
            fmt::format("L3 agent     {} \u2014 {}", config.agent.url, terminal_text(agent.error().message())));
    } else if (*agent) {
        print_ok(fmt::format("L3 agent     Ombrasel online  {}", config.agent.url));
    } else {
        print_warn(fmt::format("L3 agent     Ombrasel unreachable  {}", config.agent.url));
    }

    write_stdout("\n");
    print_info("Config: ~/.vorq/vorq.toml  (vorq config show)");
    write_stdout("\n");
    return {};
}

}  // namespace vorq
