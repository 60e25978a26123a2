/*
 * Implements the `topology` group through the private Topology class, which holds references to
 * the config and the node RPC limits and is built once per run by run_topology_command. `status`
 * prints one block per host and compares the chain heights the blocks return. `e2e` runs the RPC,
 * pool, VPN and genesis checks in a fixed order. Each check prints a dimmed label and then a PASS,
 * FAIL or WARN line, and each check that returns true adds one to the failure count. `config`
 * prints both host records and two legacy single-host settings. No path returns an error: problems
 * are only printed.
 */
#include "commands/topology.hpp"

#include <fmt/format.h>

#include <optional>

#include "output.hpp"
#include "probes.hpp"
#include "terminal_text.hpp"
#include "vorq/node_methods.hpp"

namespace vorq {

namespace {

using nlohmann::json;

// Shorter labels are padded with spaces up to this width so the verdict words line up; longer
// labels are written whole.
constexpr std::size_t k_e2e_label_width = 18;


// The hash text up to `bytes` bytes, made safe for the terminal; the caller's template adds "...".
std::string cut_hash(std::string_view hash, std::size_t bytes) {
    // The cut happens before terminal_text, so the byte limit applies to the raw hash, and the cut
    // keeps multi-byte characters whole.
    return terminal_text(cut_at_char_boundary(hash, bytes));
}

// Absolute difference of two unsigned heights without wrap-around: distance(100, 105) and
// distance(105, 100) are both 5.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Stores references only, so an instance must not outlive the Config and NodeRpcOptions it was
// built with; run_topology_command keeps it on its own stack frame.
class Topology {
public:
    Topology(const Config& config, const NodeRpcOptions& rpc) : m_config(config), m_rpc(rpc) {}

    Result<JsonValue> call(const TopologyHostConfig& host, std::string_view method) const {
        // Every node call in this class sends empty parameters to the host's RPC address, with the
        // shared client limits.
        return node_rpc_call(host.rpc_host, host.rpc_port, method, empty_params(), m_rpc);
    }

    // One host's block of `status`; the chain height when getChainInfo answered.
    std::optional<std::uint64_t> status_block(const TopologyHostConfig& host, std::string_view pool_host) const {
        // Both calls are made before either is checked, so getNodeInfo is tried even when
        // getChainInfo failed; a failed getNodeInfo only turns peers into 0.
        const auto chain = call(host, node_method::get_chain_info);
        const auto info = call(host, node_method::get_node_info);
        std::optional<std::uint64_t> height;
        if (!chain) {
            print_error(fmt::format("  RPC {}:{} \u2014 {}", host.rpc_host, host.rpc_port,
                                    terminal_text(chain.error().message())));
        } else {
            const ChainSummary summary = read_chain_summary(*chain);
            const std::uint64_t peers = info ? read_node_info(*info).known_peers : 0;
            print_ok(fmt::format("  RPC {}:{} height={} peers={} tip={}...", host.rpc_host, host.rpc_port,
                                 summary.chain_height, peers, cut_hash(summary.tip_hash, 12)));
            height = summary.chain_height;
        }
        // The pool is probed at the `pool_host` the caller passes, not at host.pool_host: status
        // passes the core's rpc_host for the core and the edge's pool_host for the edge.
        if (tcp_port_open(pool_host, host.pool_port, k_pool_probe_timeout)) {
            print_ok(fmt::format("  Pool  {}:{} accepting connections", pool_host, host.pool_port));
        } else {
            print_warn(fmt::format("  Pool  {}:{} not reachable", pool_host, host.pool_port));
        }
        // The VPN row appears only when vpn_ip is set.
        if (host.vpn_ip) print_kv("  VPN IP", *host.vpn_ip);
        return height;
    }

    void status() const {
        const TopologyConfig& t = m_config.topology;
        print_banner();
        print_header("Topology Status");
        print_info("Core");
        const auto core = status_block(t.core, t.core.rpc_host);
        print_info("Edge");
        const auto edge = status_block(t.edge, t.edge.pool_host);
        // A missing height from either block rules out the comparison; otherwise distance gives
        // the gap, so core=200 and edge=197 print diff=3 (core ahead).
        if (!core || !edge) {
            print_warn("Sync   cannot compare \u2014 one or both nodes unreachable");
        } else if (*core == *edge) {
            print_ok(fmt::format("Sync   core=edge={} (in sync)", *core));
        } else {
            print_warn(fmt::format("Sync   core={} edge={} diff={} ({} ahead)", *core, *edge, distance(*core, *edge),
                                   *core > *edge ? "core" : "edge"));
        }
        print_empty_line();
    }

    // "Core RPC" / "Edge RPC": true when the check failed.
    bool rpc_check(std::string_view label, const TopologyHostConfig& host) const {
        // The label is written without a line end, so the PASS or FAIL text that follows completes
        // the same line.
        print_e2e_label(label);
        const auto chain = call(host, node_method::get_chain_info);
        if (!chain) {
            print_e2e_fail(fmt::format("{}:{} \u2014 {}", host.rpc_host, host.rpc_port,
                                       terminal_text(chain.error().message())));
            return true;
        }
        print_e2e_pass(fmt::format("{}:{} height={}", host.rpc_host, host.rpc_port, read_chain_height(*chain)));
        return false;
    }

    // "Core Pool" / "Edge Pool": true when the check failed.
    static bool pool_check(std::string_view label, std::string_view host, std::uint16_t port) {
        print_e2e_label(label);
        // The probe waits at most k_pool_probe_timeout; a closed port, a timeout or an
        // unresolvable name all become FAIL.
        if (tcp_port_open(host, port, k_pool_probe_timeout)) {
            print_e2e_pass(fmt::format("{}:{} TCP open", host, port));
            return false;
        }
        print_e2e_fail(fmt::format("{}:{} TCP closed", host, port));
        return true;
    }

    void vpn_check() const {
        const TopologyConfig& t = m_config.topology;
        print_e2e_label("VPN (Tailscale)");
        // Both VPN addresses are needed. With either unset, the check is a warning, and since it
        // returns nothing it never adds to the failure count.
        if (!t.core.vpn_ip || !t.edge.vpn_ip) {
            print_e2e_warn("VPN IPs not configured; skipping VPN probe");
            return;
        }
        // Each host's RPC port is probed at its VPN address with the longer VPN timeout; a closed
        // port is only a warning.
        const bool core_open = tcp_port_open(*t.core.vpn_ip, t.core.rpc_port, k_vpn_probe_timeout);
        const bool edge_open = tcp_port_open(*t.edge.vpn_ip, t.edge.rpc_port, k_vpn_probe_timeout);
        const auto line = [](bool open, std::string_view which, std::string_view ip, std::uint16_t port) {
            if (open) {
                print_e2e_pass(fmt::format("{} VPN {}:{} reachable", which, ip, port));
            } else {
                print_e2e_warn(fmt::format("{} VPN {}:{} not reachable", which, ip, port));
            }
        };
        line(core_open, "core", *t.core.vpn_ip, t.core.rpc_port);
        line(edge_open, "edge", *t.edge.vpn_ip, t.edge.rpc_port);
    }

    // "Genesis Hash": true when the two nodes disagree.
    bool genesis_check() const {
        const TopologyConfig& t = m_config.topology;
        print_e2e_label("Genesis Hash");
        // No height: the node answers with its block 0.
        const auto core = call(t.core, node_method::get_block_by_height);
        const auto edge = call(t.edge, node_method::get_block_by_height);
        // An unreachable node makes this a warning, not a failure: the check returns false.
        if (!core || !edge) {
            print_e2e_warn("Cannot verify genesis hash \u2014 one or both nodes unreachable");
            return false;
        }
        const std::string c = read_genesis_hash(*core);
        const std::string e = read_genesis_hash(*edge);
        // Differing genesis hashes are this check's only failure; matching but non-canonical
        // hashes still pass, with a note.
        if (c != e) {
            print_e2e_fail(fmt::format("core={}... edge={}... MISMATCH", cut_hash(c, 12), cut_hash(e, 12)));
            return true;
        }
        // Matching hashes are compared with the build's canonical hash, and shown cut to 16 bytes
        // instead of the 12 used in the mismatch line.
        if (c == canonical_genesis_hash) {
            print_e2e_pass(fmt::format("core=edge=canonical {}...", cut_hash(c, 16)));
        } else {
            print_e2e_pass(fmt::format("core=edge={}... (non-canonical)", cut_hash(c, 16)));
        }
        return false;
    }

    void e2e() const {
        const TopologyConfig& t = m_config.topology;
        print_banner();
        print_header("E2E Topology Test");
        // Adding each bool counts one failure per true result, so the total ranges from 0 to 5:
        // two RPC checks, two pool checks and genesis.
        std::uint64_t failures = 0;
        failures += rpc_check("Core RPC", t.core);
        failures += rpc_check("Edge RPC", t.edge);
        // The core pool is probed at the core record's rpc_host, as in status; the core's
        // pool_host is not read here.
        failures += pool_check("Core Pool", t.core.rpc_host, t.core.pool_port);
        failures += pool_check("Edge Pool", t.edge.pool_host, t.edge.pool_port);
        vpn_check();
        failures += genesis_check();
        print_empty_line();
        if (failures > 0) {
            print_error(fmt::format("E2E topology test failed with {} failure(s)", failures));
        } else {
            print_ok("E2E topology test passed");
        }
        print_empty_line();
    }

    static void host_record(const TopologyHostConfig& host) {
        print_kv("  RPC host", host.rpc_host);
        print_kv("  RPC port", fmt::format("{}", host.rpc_port));
        print_kv("  P2P port", fmt::format("{}", host.p2p_port));
        print_kv("  Pool host", host.pool_host);
        print_kv("  Pool port", fmt::format("{}", host.pool_port));
        // An unset VPN IP prints as "(not set)".
        print_kv("  VPN IP", host.vpn_ip.value_or("(not set)"));
    }

    void config() const {
        print_header("Topology Config");
        print_info("Core");
        host_record(m_config.topology.core);
        print_info("Edge");
        host_record(m_config.topology.edge);
        print_info("Legacy defaults");
        // node.rpc_host and pool.host are the single-host settings, such as the ones the wallet
        // balance and send calls use, shown beside the topology records.
        print_kv("  node.rpc_host", m_config.node.rpc_host);
        print_kv("  pool.host", m_config.pool.host);
        print_empty_line();
    }

private:
    const Config& m_config;
    const NodeRpcOptions& m_rpc;
};

void print_verdict(std::string_view word, Style style, std::string_view message) {
    // Only the message passes through terminal_text; the verdict word is a fixed literal with its
    // style.
    write_stdout(styled(word, style) + " " + terminal_text(message) + "\n");
}

}  // namespace

bool tcp_port_open(std::string_view host, std::uint16_t port, std::chrono::seconds limit) {
    // Exposes tcp_reachable with an explicit time limit under the name the checks use.
    return tcp_reachable(host, port, limit);
}

void print_e2e_label(std::string_view label) {
    std::string padded(label);
    // Padding counts bytes: "Core RPC" (8 bytes) gets 10 spaces to reach 18.
    if (padded.size() < k_e2e_label_width) padded.append(k_e2e_label_width - padded.size(), ' ');
    write_stdout("  " + styled(padded, k_dim) + " ");
}

void print_e2e_pass(std::string_view message) { print_verdict("PASS", k_bold_green, message); }
void print_e2e_fail(std::string_view message) { print_verdict("FAIL", k_bold_red, message); }
void print_e2e_warn(std::string_view message) { print_verdict("WARN", k_bold_yellow, message); }

void add_topology_commands(CLI::App& topology) {
    add_leaf_command(topology, "status", "Show core+edge topology health and sync status");
    add_leaf_command(topology, "e2e", "End-to-end connectivity test: core <-> edge RPC, pool, VPN, sync");
    add_leaf_command(topology, "config", "Show current topology configuration");
}

ReadResult<TopologyCommand> topology_command_from_matches(const CLI::App& topology) {
    const CLI::App* sub = matched_subcommand(topology);
    // No chosen subcommand is its own error, separate from an unrecognised word.
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "status") return TopologyCommand::Status;
    if (word == "e2e") return TopologyCommand::E2e;
    if (word == "config") return TopologyCommand::Config;
    return ReadError::invalid_subcommand(word);
}

Status run_topology_command(const Config& config, TopologyCommand command, const NodeRpcOptions& rpc) {
    const Topology topology(config, rpc);
    // The switch covers all three enumerators; each handler only prints, so the function always
    // returns success.
    switch (command) {
        case TopologyCommand::Status: topology.status(); break;
        case TopologyCommand::E2e: topology.e2e(); break;
        case TopologyCommand::Config: topology.config(); break;
    }
    return {};
}

}  // namespace vorq
