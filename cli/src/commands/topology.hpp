// The `topology` command group: checks of the two-host layout (core and edge) as topology.core and
// topology.edge describe it. `status` reports both nodes, both pools and whether the chains are
// level; `e2e` runs a fixed list of PASS/FAIL/WARN checks with a summary; `config` prints the host
// records. Nothing here fails: every problem is a printed line. Node text is printed without
// control characters.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"
#include "vorq/node.hpp"

namespace vorq {

enum class TopologyCommand { Status, E2e, Config };

// Block 0 hash of the deployment's chain (a build setting), 64 lowercase hex digits.
inline constexpr std::string_view canonical_genesis_hash = VORQ_CANONICAL_GENESIS_HASH;

inline constexpr std::chrono::seconds k_pool_probe_timeout{3};
inline constexpr std::chrono::seconds k_vpn_probe_timeout{5};

// Adds status, e2e and config to the `topology` command.
void add_topology_commands(CLI::App& topology);

// The parsed `topology` group, or a reading error in the parser's form.
ReadResult<TopologyCommand> topology_command_from_matches(const CLI::App& topology);

// Runs one `topology` subcommand; always succeeds. `rpc` sets the node client's limits.
Status run_topology_command(const Config& config, TopologyCommand command, const NodeRpcOptions& rpc = {});

// True when a TCP connection to host:port opens within `limit` on any resolved address (closed at
// once, nothing sent); false for every failure, an unresolvable name included. Blocks.
bool tcp_port_open(std::string_view host, std::uint16_t port, std::chrono::seconds limit);

// An `e2e` result line: the label padded to 18 characters (dimmed), then a verdict word and the
// message. The label is written without a line end.
void print_e2e_label(std::string_view label);
void print_e2e_pass(std::string_view message);
void print_e2e_fail(std::string_view message);
void print_e2e_warn(std::string_view message);

}  // namespace vorq
