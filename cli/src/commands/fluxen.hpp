// The `fluxen` command group: read-only reports on the cross-chain relay, reached through the
// agent service under the path prefix "fluxen/" of `agent.url`. Health and registry, the chains,
// one chain, pending messages, one message, relay statistics and a chain's validator set.
//
// A failed call or a service that does not answer is one report line and the command succeeds; a
// reply with any status whose body is JSON is shown as a reply. Chain and message ids go into the
// path as one percent-encoded segment each.
#pragma once

#include <string>
#include <variant>

#include "commands/gateway.hpp"
#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

namespace fluxen_command {
struct Status {};
struct Chains {};
struct Chain {
    std::string chain_id;
};
struct Pending {};
struct Get {
    std::string id;
};
struct Stats {};
struct Validators {
    std::string chain_id;
};
}  // namespace fluxen_command

using FluxenCommand =
    std::variant<fluxen_command::Status, fluxen_command::Chains, fluxen_command::Chain, fluxen_command::Pending,
                 fluxen_command::Get, fluxen_command::Stats, fluxen_command::Validators>;

// Adds the seven subcommands of `fluxen` with their arguments.
void add_fluxen_commands(CLI::App& fluxen);

// The parsed `fluxen` group, or a reading error in the parser's form.
ReadResult<FluxenCommand> fluxen_command_from_matches(const CLI::App& fluxen);

// Runs one `fluxen` subcommand against the agent service at `agent.url`; `limits` bound its calls.
// Never fails: every failure of the service is a report line.
Status run_fluxen(const Config& config, const FluxenCommand& command, const AgentLimits& limits = {});

}  // namespace vorq
