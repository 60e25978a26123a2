/*
 * Builds the `bridge` grammar, reads a parse back into a BridgeCommand, and runs it.
 * add_bridge_commands declares the six subcommands and bridge_command_from_matches turns the
 * matched one into a variant value. run_bridge then makes a single ServiceReads on bridge_base and
 * hands it to one visitor arm per alternative, so `limits` bounds every read. The transfer arm
 * never uses it, and every run returns success.
 */
#include "commands/bridge.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "output.hpp"
#include "rpc/agent_rpc.hpp"
#include "rpc/reply.hpp"
#include "terminal_text.hpp"
#include "vorq/float_text.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {

namespace {

using nlohmann::json;

// ---- grammar -----------------------------------------------------------------------------------

CLI::Validator float_validator() {
    // The empty string returned from the lambda means the text passed parse_f64; any other text
    // becomes the parser's error message, and "f64" is the type name shown in help.
    return CLI::Validator(
        [](std::string& value) -> std::string { return parse_f64(value) ? "" : "invalid float literal"; }, "",
        "f64");
}

// ---- output ------------------------------------------------------------------------------------



// The text elements of `list` joined with ", "; elements of other types are left out.
std::string joined_texts(const json& list) {
    // A separator goes before every text element except the first, so ["eth", 3, "sol"] gives
    // "eth, sol", and an empty or all-non-text list gives an empty string.
    std::string joined;
    for (const json& element : list) {
        if (!element.is_string()) continue;
        if (!joined.empty()) joined += ", ";
        joined += element.get_ref<const std::string&>();
    }
    return joined;
}

// ---- subcommands -------------------------------------------------------------------------------

void run_status(const ServiceReads& bridge) {
    print_header("VORQ Bridge (L2)");
    // The state read is made only when the health print returns true; otherwise the health lines
    // stand alone.
    if (print_service_health("Bridge", bridge, "bridge")) {
        // A failed state read leaves the state out without a word.
        if (const auto state = bridge.get("status")) {
            // Each state field is printed only when present with the expected type, so a reply
            // lacking one drops just that line; the volume gets two decimals, e.g. 12.345 prints
            // as "12.35 VORQ".
            if (const auto pending = reply::unsigned_member(*state, "pending_count"))
                print_kv("Pending txs", fmt::format("{}", *pending));
            if (const json* chains = reply::list_member(*state, "supported_chains"))
                print_kv("Chains", joined_texts(*chains));
            if (const auto volume = reply::number_member(*state, "total_volume"))
                print_kv("Total volume", fmt::format("{:.2f} VORQ", *volume));
        }
    }
    print_empty_line();
}

// One read whose reply is shown whole; a failure is the warning `failure_prefix` and the message.
void show_read(const ServiceReads& bridge, std::string_view path, std::string_view failure_prefix) {
    const auto reply = bridge.get(path);
    if (reply) {
        print_reply(*reply);
    } else {
        // The prefix and the message are joined with nothing between them, so callers put the
        // separator inside the prefix, as in "Bridge unavailable: ".
        print_warn(fmt::format("{}{}", failure_prefix, reply.error().message()));
    }
    print_empty_line();
}

void run_chains(const ServiceReads& bridge) {
    print_header("Supported Chains");
    const auto reply = bridge.get("chains");
    if (!reply) {
        print_warn(fmt::format("Bridge unavailable: {}", reply.error().message()));
    } else if (reply->is_array()) {
        for (const json& chain : *reply) {
            print_kv(reply::text_member(chain, "name").value_or("?"),
                     fmt::format("chain_id={}", reply::unsigned_member(chain, "chain_id").value_or(0)));
        }
    } else {
        print_reply(*reply);
    }
    print_empty_line();
}

// A dry run: nothing is probed or sent.
void run_transfer(const bridge_command::Transfer& transfer) {
    print_header("Bridge Transfer (dry-run)");
    print_kv("From", transfer.from_chain);
    print_kv("To", transfer.to_chain);
    // The parsed double is printed through shortest_decimal, followed by the token text.
    print_kv("Amount", fmt::format("{} {}", shortest_decimal(transfer.amount), transfer.token));
    print_warn("Full signing support in Phase 4. No transaction was submitted.");
    print_empty_line();
}

}  // namespace

void add_bridge_commands(CLI::App& bridge) {
    add_leaf_command(bridge, "status", "Bridge health + state");
    add_leaf_command(bridge, "pending", "List pending cross-chain transfers");
    add_u64_positional(*add_leaf_command(bridge, "history", "Show completed transfers (last N)"), "n", "", "10");
    add_text_positional(*add_leaf_command(bridge, "get", "Get transfer by ID"), "id", "", std::nullopt,
                        Required::yes);
    add_leaf_command(bridge, "chains", "Supported chains");
    CLI::App* transfer = add_leaf_command(bridge, "transfer", "Initiate a bridge transfer (dry-run in Phase 3)");
    add_text_option(*transfer, "from_chain", "", std::nullopt, Required::yes);
    add_text_option(*transfer, "to_chain", "", std::nullopt, Required::yes);
    // The amount is declared as text but checked with float_validator, so a non-numeric value is
    // rejected while parsing; all four transfer options are required.
    add_text_option(*transfer, "amount", "", std::nullopt, Required::yes)->check(float_validator());
    add_text_option(*transfer, "token", "", std::nullopt, Required::yes);
}

ReadResult<BridgeCommand> bridge_command_from_matches(const CLI::App& bridge) {
    const CLI::App* sub = matched_subcommand(bridge);
    // No matched subcommand yields missing_subcommand; a name none of the branches knows falls
    // through to invalid_subcommand at the end.
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "status") return BridgeCommand{bridge_command::Status{}};
    if (word == "pending") return BridgeCommand{bridge_command::Pending{}};
    if (word == "chains") return BridgeCommand{bridge_command::Chains{}};
    if (word == "history") {
        auto n = require_u64(*sub, "n");
        if (!n) return n.error();
        return BridgeCommand{bridge_command::History{n.value()}};
    }
    if (word == "get") {
        auto id = require_text(*sub, "id");
        if (!id) return id.error();
        return BridgeCommand{bridge_command::Get{std::move(id).value()}};
    }
    if (word == "transfer") {
        bridge_command::Transfer transfer;
        // The three text options are read in this order and written through their field pointers;
        // the first missing one returns its error and the rest are not read.
        for (auto [id, field] : {std::pair{"from_chain", &transfer.from_chain},
                                 std::pair{"to_chain", &transfer.to_chain}, std::pair{"token", &transfer.token}}) {
            auto value = require_text(*sub, id);
            if (!value) return value.error();
            *field = std::move(value).value();
        }
        const auto amount_text = text_value(*sub, "amount");
        // The validator already accepted the text, so this parse fails only when the option is
        // absent, which is reported as missing_argument("amount").
        const auto amount = amount_text ? parse_f64(*amount_text) : std::nullopt;
        if (!amount) return ReadError::missing_argument("amount");
        transfer.amount = *amount;
        return BridgeCommand{std::move(transfer)};
    }
    return ReadError::invalid_subcommand(word);
}

std::string bridge_base(const vorq::Config& config) {
    return fmt::format("http://{}:{}", config.node.rpc_host, config.bridge.port);
}

Status run_bridge(const vorq::Config& config, const BridgeCommand& command, const AgentLimits& limits) {
    const ServiceReads bridge(bridge_base(config), limits);
    std::visit(Overloaded{
                   [&](const bridge_command::Status&) { run_status(bridge); },
                   [&](const bridge_command::Pending&) {
                       print_header("Pending Transfers");
                       show_read(bridge, "transfers/pending", "Bridge unavailable: ");
                   },
                   [&](const bridge_command::History& history) {
                       print_header(fmt::format("Transfer History (last {})", history.n));
                       // The count travels as the limit query parameter, e.g. N=25 reads
                       // transfers/history?limit=25.
                       show_read(bridge, fmt::format("transfers/history?limit={}", history.n), "Bridge unavailable: ");
                   },
                   [&](const bridge_command::Get& get) {
                       print_header(fmt::format("Transfer {}", get.id));
                       // The typed ID is encoded as one path segment, so characters such as a
                       // slash stay inside it; a failed read is labelled "Transfer not found: ".
                       show_read(bridge, "transfers/" + reply::path_segment(get.id), "Transfer not found: ");
                   },
                   [&](const bridge_command::Chains&) { run_chains(bridge); },
                   [&](const bridge_command::Transfer& transfer) { run_transfer(transfer); },
               },
               command);
    // Read failures were already printed as warnings, so every subcommand ends here with success.
    return {};
}

}  // namespace vorq
