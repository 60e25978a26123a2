/*
 * Reads reports of the cross-chain relay from the agent service and prints them.
 * add_fluxen_commands declares the seven subcommands, fluxen_command_from_matches turns the
 * matched one into a FluxenCommand, and run_fluxen dispatches it with std::visit to a FluxenRun.
 * Each report prints a header, then a warning or chosen fields followed by the whole reply of one
 * GET under the trimmed agent URL with the read limit, then an empty line; only status may stop
 * early, after its health check.
 */
#include "commands/fluxen.hpp"

#include <fmt/format.h>

#include "output.hpp"
#include "rpc/agent_rpc.hpp"
#include "rpc/reply.hpp"
#include "terminal_text.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {

namespace {

using nlohmann::json;

class FluxenRun {
public:
    // Trailing slashes of agent.url are trimmed once here, for every path this run joins to it.
    FluxenRun(const Config& config, const AgentLimits& limits)
        : m_base(trim_trailing_slashes(config.agent.url)), m_limits(limits) {}

    void status() const {
        print_header("VORQ Fluxen (L3)");
        // Only status checks health first, under the health limit; if that fails it returns
        // without the GET and without the closing empty line.
        if (!agent_reachable(m_base, m_limits.health)) return;
        const auto reply = get("fluxen/status");
        if (!reply) {
            print_warn(fmt::format("Fluxen status unavailable: {}", reply.error().message()));
        } else {
            // Each field prints only when present in the form its reader accepts; the whole reply
            // follows regardless, so nothing the service sends is hidden.
            if (const auto v = reply::unsigned_member(*reply, "registered_chains"))
                print_kv("Registered chains", fmt::format("{}", *v));
            if (const auto v = reply::unsigned_member(*reply, "pending_messages"))
                print_kv("Pending messages", fmt::format("{}", *v));
            if (const auto v = reply::unsigned_member(*reply, "total_relayed"))
                print_kv("Total relayed", fmt::format("{}", *v));
            if (const auto v = reply::text_member(*reply, "mode")) print_kv("Mode", *v);
            print_reply(*reply);
        }
        print_empty_line();
    }

    void chains() const {
        print_header("Fluxen \u2014 Registered Chains");
        const auto reply = get("fluxen/chains");
        if (!reply) {
            print_warn(fmt::format("Fluxen unavailable: {}", reply.error().message()));
        } else if (!reply->is_array()) {
            print_reply(*reply);
        } else if (reply->empty()) {
            print_info("No chains registered.");
        } else {
            for (const json& chain : *reply) {
                // Missing fields show as "?" (or "-" for rpc_url), and every value passes through
                // terminal_text before it reaches the terminal.
                write_stdout(fmt::format("  [{}] {}  rpc={}\n",
                                         terminal_text(reply::text_member(chain, "chain_id").value_or("?")),
                                         terminal_text(reply::text_member(chain, "name").value_or("?")),
                                         terminal_text(reply::text_member(chain, "rpc_url").value_or("-"))));
            }
        }
        print_empty_line();
    }

    void stats() const {
        print_header("Fluxen Relay Stats");
        const auto reply = get("fluxen/stats");
        if (!reply) {
            print_warn(fmt::format("Fluxen unavailable: {}", reply.error().message()));
        } else {
            // Two decimals: 3.14159 prints as "3.14 msg/s".
            if (const auto v = reply::number_member(*reply, "messages_per_sec"))
                print_kv("Throughput", fixed_point(*v, 2) + " msg/s");
            // The rate is scaled to a percentage: 0.0125 prints as "1.25%".
            if (const auto v = reply::number_member(*reply, "error_rate"))
                print_kv("Error rate", fixed_point(*v * 100.0, 2) + "%");
            print_reply(*reply);
        }
        print_empty_line();
    }

    // chain, pending, get and validators: the reply whole, or the warning of the subcommand.
    void whole(std::string_view title, const std::string& path, std::string_view warning) const {
        print_header(title);
        const auto reply = get(path);
        if (!reply) {
            print_warn(fmt::format("{}: {}", warning, reply.error().message()));
        } else {
            print_reply(*reply);
        }
        print_empty_line();
    }

private:
    Result<JsonValue> get(const std::string& path) const { return agent_rpc::get_json(m_base, path, m_limits.read); }

    std::string m_base;
    // A reference, not a copy: the limits must outlive the run, which holds in run_fluxen since
    // both live for the one call.
    const AgentLimits& m_limits;
};

// The id becomes a single percent-encoded segment, so a slash in it stays inside this segment.
std::string chain_path(std::string_view chain_id) { return "fluxen/chains/" + reply::path_segment(chain_id); }

}  // namespace

// chain, get and validators each take one required text argument that must pass
// non_empty_identifier.
void add_fluxen_commands(CLI::App& fluxen) {
    add_leaf_command(fluxen, "status", "Fluxen router health + chain registry");
    add_leaf_command(fluxen, "chains", "List registered chains");
    add_text_positional(*add_leaf_command(fluxen, "chain", "Get chain details by ID"), "chain_id", "", std::nullopt,
                        Required::yes)
        ->check(non_empty_identifier());
    add_leaf_command(fluxen, "pending", "List pending cross-chain fluxen messages");
    add_text_positional(*add_leaf_command(fluxen, "get", "Get fluxen message by ID"), "id", "", std::nullopt,
                        Required::yes)
        ->check(non_empty_identifier());
    add_leaf_command(fluxen, "stats", "Relay stats (throughput, errors)");
    add_text_positional(*add_leaf_command(fluxen, "validators", "Validator set for a chain"), "chain_id", "",
                        std::nullopt, Required::yes)
        ->check(non_empty_identifier());
}

ReadResult<FluxenCommand> fluxen_command_from_matches(const CLI::App& fluxen) {
    const CLI::App* sub = matched_subcommand(fluxen);
    // No subcommand given is a reading error; a name outside the seven reaches invalid_subcommand.
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "status") return FluxenCommand{fluxen_command::Status{}};
    if (word == "chains") return FluxenCommand{fluxen_command::Chains{}};
    if (word == "pending") return FluxenCommand{fluxen_command::Pending{}};
    if (word == "stats") return FluxenCommand{fluxen_command::Stats{}};
    // chain and validators read the same argument and differ only in the variant built.
    if (word == "chain" || word == "validators") {
        auto chain_id = require_text(*sub, "chain_id");
        // A failed read of the argument is returned as the reading error unchanged.
        if (!chain_id) return chain_id.error();
        if (word == "chain") return FluxenCommand{fluxen_command::Chain{std::move(chain_id).value()}};
        return FluxenCommand{fluxen_command::Validators{std::move(chain_id).value()}};
    }
    if (word == "get") {
        auto id = require_text(*sub, "id");
        if (!id) return id.error();
        return FluxenCommand{fluxen_command::Get{std::move(id).value()}};
    }
    return ReadError::invalid_subcommand(word);
}

Status run_fluxen(const Config& config, const FluxenCommand& command, const AgentLimits& limits) {
    const FluxenRun run(config, limits);
    std::visit(Overloaded{
                   [&](const fluxen_command::Status&) { run.status(); },
                   [&](const fluxen_command::Chains&) { run.chains(); },
                   [&](const fluxen_command::Chain& c) {
                       run.whole(fmt::format("Chain: {}", c.chain_id), chain_path(c.chain_id), "Chain not found");
                   },
                   [&](const fluxen_command::Pending&) {
                       run.whole("Fluxen \u2014 Pending Messages", "fluxen/messages/pending", "Fluxen unavailable");
                   },
                   [&](const fluxen_command::Get& c) {
                       run.whole(fmt::format("Fluxen Message: {}", c.id),
                                 "fluxen/messages/" + reply::path_segment(c.id), "Message not found");
                   },
                   [&](const fluxen_command::Stats&) { run.stats(); },
                   [&](const fluxen_command::Validators& c) {
                       // Validators reuse the chain path with "/validators" appended, under the
                       // same encoding.
                       run.whole(fmt::format("Validators for chain: {}", c.chain_id),
                                 chain_path(c.chain_id) + "/validators", "Fluxen unavailable");
                   },
               },
               command);
    // Success in every case: failures were printed as warnings.
    return {};
}

}  // namespace vorq
