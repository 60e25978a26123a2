// The `pool` command group: reports on one mining pool of the stack and the node behind it — a TCP
// probe of the stratum port, the node's mempool and block template, the configured pool address and
// the PPLNS earnings of an address. Every subcommand succeeds: a closed pool or a failed node call
// becomes a warning line (or, for the mempool figures of `stats`, no line). Node text is printed
// without control characters.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"
#include "vorq/node.hpp"

namespace vorq {

namespace pool_command {
struct Stats {
    std::string target;
};
struct Miners {
    std::string target;
};
struct Config {
    std::string target;
};
struct Earnings {
    std::optional<std::string> address;
    std::string target;
};
}  // namespace pool_command

using PoolCommand = std::variant<pool_command::Stats, pool_command::Miners, pool_command::Config, pool_command::Earnings>;

inline constexpr std::string_view k_pool_algorithm = "star_weave_osmir_talvine_v2";
inline constexpr std::string_view k_pool_algorithm_display = "star_weave_osmir_talvine_v2 (OsmirTalvine)";
inline constexpr std::string_view k_pool_protocol = "VORQ stratum v3 (TCP)";

// Adds stats, miners, config and earnings (each with TARGET, default "edge") to `pool`.
void add_pool_commands(CLI::App& pool);

// The parsed `pool` group, or a reading error in the parser's form.
ReadResult<PoolCommand> pool_command_from_matches(const CLI::App& pool);

// Runs one `pool` subcommand; always succeeds. `rpc` sets the node client's limits.
Status run_pool(const vorq::Config& config, const PoolCommand& command, const NodeRpcOptions& rpc = {});

}  // namespace vorq
