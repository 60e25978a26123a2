/*
 * Builds and runs the `pool` command group. add_pool_commands declares four leaf commands,
 * pool_command_from_matches turns the matched one into a PoolCommand, and run_pool sends it to one
 * of the run_* functions. Those functions resolve the pool and node endpoints from the same target
 * word, probe the stratum port over TCP and call the node. No step passes a failure upward: each
 * either prints a warning or leaves out its lines.
 */
#include "commands/pool.hpp"

#include <fmt/format.h>

#include "config/endpoint.hpp"
#include "output.hpp"
#include "probes.hpp"
#include "terminal_text.hpp"
#include "vorq/node_methods.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {

namespace {

// Shared help text for the TARGET positional of all four subcommands; the "edge" default it
// mentions is set separately in add_pool_commands.
constexpr std::string_view k_target_help = "Target pool: core | edge | local | vpn (default: edge)";


// The TCP probe runs before the host and algorithm lines are printed, and only its result picks
// the ok or warn line. The node is still queried when the pool port is closed.
void run_stats(const vorq::Config& config, const std::string& target, const NodeRpcOptions& rpc) {
    const Endpoint pool = resolve_pool_endpoint(config, target);
    print_header("Pool Stats");
    const bool reachable = tcp_reachable(pool.host, pool.port);
    print_kv("Pool host", fmt::format("{}:{}", pool.host, pool.port));
    print_kv("Algorithm", k_pool_algorithm_display);
    print_kv("Protocol", k_pool_protocol);
    if (reachable) {
        print_ok(fmt::format("Pool stratum reachable ({}:{})", pool.host, pool.port));
    } else {
        print_warn(fmt::format("Pool stratum not reachable ({}:{}) \u2014 start with: vorq start pool", pool.host,
                               pool.port));
    }
    // The node endpoint comes from the same target word as the pool, so `stats core` reads the
    // mempool of the core node.
    const Endpoint node = resolve_rpc_endpoint(config, target);
    // A node that cannot tell its mempool leaves these two lines out.
    if (const auto reply = node_rpc_call(node.host, node.port, node_method::get_mempool_info, empty_params(), rpc)) {
        const MempoolInfo mempool = read_mempool_info(*reply);
        print_kv("Mempool txs", fmt::format("{} pending", mempool.size));
        print_kv("Template txs", fmt::format("{}", mempool.template_transactions));
    }
    print_empty_line();
}

// Unlike stats, a closed stratum port stops here with a warning, and the node is not called at
// all.
void run_miners(const vorq::Config& config, const std::string& target, const NodeRpcOptions& rpc) {
    const Endpoint pool = resolve_pool_endpoint(config, target);
    const Endpoint node = resolve_rpc_endpoint(config, target);
    print_header("Active Workers");
    print_info(fmt::format("Pool stratum: {}:{}", pool.host, pool.port));
    if (!tcp_reachable(pool.host, pool.port)) {
        print_warn("Pool stratum not reachable \u2014 cannot query worker sessions");
        print_empty_line();
        return;
    }
    const auto reply = node_rpc_call(node.host, node.port, node_method::get_block_template, empty_params(), rpc);
    if (reply) {
        const BlockTemplateInfo block_template = read_block_template(*reply);
        print_ok("Pool stratum is accepting connections");
        print_kv("Current template height", fmt::format("{}", block_template.height));
        print_kv("Current difficulty", fmt::format("{}", block_template.difficulty));
        print_info("Live per-worker session info requires pool metrics endpoint (Phase 4).");
    } else {
        // The node's error text goes through terminal_text, so control characters in it never
        // reach the terminal.
        print_warn(fmt::format("Node block template unavailable: {}", terminal_text(reply.error().message())));
    }
    print_empty_line();
}

// Reads only the settings and makes no network call. It prints the bare algorithm name, not the
// display form that stats uses.
void run_config(const vorq::Config& config, const std::string& target) {
    const Endpoint pool = resolve_pool_endpoint(config, target);
    print_header("Pool Config");
    print_kv("Host", pool.host);
    print_kv("Port", fmt::format("{}", pool.port));
    print_kv("Algorithm", k_pool_algorithm);
    print_empty_line();
}

// The address comes from --address and otherwise from the configured miner wallet. An empty result
// in both places means no RPC is made.
void run_earnings(const vorq::Config& config, const pool_command::Earnings& earnings, const NodeRpcOptions& rpc) {
    const Endpoint node = resolve_rpc_endpoint(config, earnings.target);
    print_header("PPLNS Earnings");
    const std::string address = earnings.address.value_or(config.miner.wallet);
    if (address.empty()) {
        print_warn("No address specified. Use --address <addr>");
        return;
    }
    const auto reply = node_rpc_call(node.host, node.port, node_method::get_miner_stats, address_params(address), rpc);
    if (reply) {
        // The node's reply is printed whole as JSON with an indent of two, with no fields picked
        // out.
        write_stdout_json("", *reply, 2);
    } else {
        print_warn(fmt::format("Pool earnings not available: {}", terminal_text(reply.error().message())));
    }
    print_empty_line();
}

}  // namespace

// Every subcommand gets a TARGET that defaults to "edge". --address on earnings has no default, so
// its absence reaches run_earnings as nullopt.
void add_pool_commands(CLI::App& pool) {
    add_text_positional(*add_leaf_command(pool, "stats", "Pool stats: connected miners, hashrate, shares"), "target",
                        k_target_help, "edge");
    add_text_positional(*add_leaf_command(pool, "miners", "List active workers and hashrate"), "target", k_target_help,
                        "edge");
    add_text_positional(*add_leaf_command(pool, "config", "Show pool config"), "target", k_target_help, "edge");
    CLI::App* earnings = add_leaf_command(pool, "earnings", "PPLNS earnings for an address");
    add_text_option(*earnings, "address", "", std::nullopt);
    add_text_positional(*earnings, "target", k_target_help, "edge");
}

// Rejects an unknown subcommand name before reading any value. --address is read only for
// earnings. For example, `pool earnings --address X core` becomes Earnings{"X", "core"}, and `pool
// stats` becomes Stats{"edge"}.
ReadResult<PoolCommand> pool_command_from_matches(const CLI::App& pool) {
    const CLI::App* sub = matched_subcommand(pool);
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word != "stats" && word != "miners" && word != "config" && word != "earnings")
        return ReadError::invalid_subcommand(word);
    std::optional<std::string> address;
    if (word == "earnings") address = text_value(*sub, "address");
    auto target = require_text(*sub, "target");
    if (!target) return target.error();
    std::string t = std::move(target).value();
    if (word == "stats") return PoolCommand{pool_command::Stats{std::move(t)}};
    if (word == "miners") return PoolCommand{pool_command::Miners{std::move(t)}};
    if (word == "config") return PoolCommand{pool_command::Config{std::move(t)}};
    return PoolCommand{pool_command::Earnings{std::move(address), std::move(t)}};
}

// Every handler returns void, so the default Status, which is success, comes back for any command.
Status run_pool(const vorq::Config& config, const PoolCommand& command, const NodeRpcOptions& rpc) {
    std::visit(Overloaded{
                   [&](const pool_command::Stats& c) { run_stats(config, c.target, rpc); },
                   [&](const pool_command::Miners& c) { run_miners(config, c.target, rpc); },
                   [&](const pool_command::Config& c) { run_config(config, c.target); },
                   [&](const pool_command::Earnings& c) { run_earnings(config, c, rpc); },
               },
               command);
    return {};
}

}  // namespace vorq
