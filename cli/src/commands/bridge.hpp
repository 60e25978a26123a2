// The `bridge` command group: the operator's window on the L2 bridge service at
// "http://{node.rpc_host}:{bridge.port}" — a health probe with the service's state, the pending and
// completed transfers, one transfer, the supported chains — and `transfer`, a dry run that prints
// what would be sent and makes no request at all.
//
// Every subcommand succeeds: a service that cannot be reached or answers something that is not
// JSON becomes one warning line (for `status`, the unreachable lines, or nothing for the state
// read). A reply of any HTTP status is shown like any other. Text from the service is printed
// without control characters; a typed transfer ID travels as one percent-encoded path segment.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "commands/gateway.hpp"
#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

namespace bridge_command {
struct Status {};
struct Pending {};
struct History {
    std::uint64_t n = 10;
};
struct Get {
    std::string id;
};
struct Chains {};
struct Transfer {
    std::string from_chain;
    std::string to_chain;
    double amount = 0;
    std::string token;
};
}  // namespace bridge_command

using BridgeCommand = std::variant<bridge_command::Status, bridge_command::Pending, bridge_command::History,
                                   bridge_command::Get, bridge_command::Chains, bridge_command::Transfer>;

// Adds status, pending, history [N], get ID, chains and transfer (--from-chain, --to-chain,
// --amount, --token) to `bridge`.
void add_bridge_commands(CLI::App& bridge);

// The parsed `bridge` group, or a reading error in the parser's form.
ReadResult<BridgeCommand> bridge_command_from_matches(const CLI::App& bridge);

// The bridge service's base address: "http://{node.rpc_host}:{bridge.port}".
std::string bridge_base(const vorq::Config& config);

// Runs one `bridge` subcommand; always succeeds. `limits` bounds the probe and the reads.
Status run_bridge(const vorq::Config& config, const BridgeCommand& command, const AgentLimits& limits = {});

}  // namespace vorq
