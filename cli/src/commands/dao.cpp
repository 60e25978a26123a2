/*
 * Declares, parses and runs the `dao` group against the governance service's HTTP API. run_dao
 * builds one ServiceReads on dao_base, and each read subcommand issues GET paths relative to it.
 * It then prints either chosen members of the JSON reply or the whole reply through print_reply,
 * while `vote` makes no request. A failed read turns into a warning line, and every visitor
 * returns nothing, so run_dao has no error to pass on. Text taken from replies goes through
 * terminal_text before it is printed.
 */
#include "commands/dao.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "output.hpp"
#include "rpc/agent_rpc.hpp"
#include "rpc/reply.hpp"
#include "terminal_text.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {

namespace {

using nlohmann::json;

// ---- output ------------------------------------------------------------------------------------



// True when `reply` has no member `name`, or holds JSON null there; a reply that is not an object
// has no members.
bool absent_or_null(const json& reply, std::string_view name) {
    // Because a non-object answers true, run_treasury falls back to printing an array or scalar
    // reply whole.
    if (!reply.is_object()) return true;
    const auto it = reply.find(name);
    return it == reply.end() || it->is_null();
}

// ---- subcommands -------------------------------------------------------------------------------

void run_status(const ServiceReads& dao) {
    print_header("VORQ DAO (L2)");
    // print_service_health prints the health lines itself. The summary is read only when it
    // returns true.
    if (print_service_health("DAO", dao, "dao")) {
        // A failed summary read leaves the summary out without a word.
        if (const auto summary = dao.get("status")) {
            // Each counter is printed only when unsigned_member yields a value, so a missing or
            // mistyped member drops out alone and the other lines keep their fixed order.
            for (const auto& [member, label] : {std::pair{"active_proposals", "Active proposals"},
                                                std::pair{"total_voters", "Total voters"},
                                                std::pair{"current_epoch", "Epoch"}}) {
                if (const auto value = reply::unsigned_member(*summary, member))
                    print_kv(label, fmt::format("{}", *value));
            }
        }
    }
    print_empty_line();
}

void run_proposals(const ServiceReads& dao) {
    print_header("Active Proposals");
    // Only active proposals are requested, through the query string. An array reply is listed line
    // by line.
    const auto reply = dao.get("proposals?status=active");
    if (!reply) {
        print_warn(fmt::format("DAO unavailable: {}", reply.error().message()));
    } else if (reply->is_array()) {
        // Missing members fall back to placeholders. For example, {"id":"p1"} prints "  [p1] (no
        // title)  (votes: 0)".
        for (const json& proposal : *reply) {
            write_stdout(fmt::format("  [{}] {}  (votes: {})\n",
                                     terminal_text(reply::text_member(proposal, "id").value_or("?")),
                                     terminal_text(reply::text_member(proposal, "title").value_or("(no title)")),
                                     reply::unsigned_member(proposal, "vote_count").value_or(0)));
        }
        // An empty array prints nothing in the loop, so this info line is its only output.
        if (reply->empty()) print_info("No active proposals.");
    } else {
        // Any reply that is not an array, such as an error object, is shown whole instead of being
        // treated as a failure.
        print_reply(*reply);
    }
    print_empty_line();
}

void run_proposal(const ServiceReads& dao, const std::string& id) {
    print_header(fmt::format("Proposal {}", id));
    // path_segment encodes the typed ID, so characters such as '/' or '?' stay inside one segment
    // and cannot change the request path.
    const auto reply = dao.get("proposals/" + reply::path_segment(id));
    if (reply) {
        print_reply(*reply);
    } else {
        print_warn(fmt::format("Proposal not found: {}", reply.error().message()));
    }
    print_empty_line();
}

void run_treasury(const ServiceReads& dao) {
    print_header("Treasury");
    const auto reply = dao.get("treasury");
    // Returns right after the warning, so no partial treasury lines follow it.
    if (!reply) {
        print_warn(fmt::format("Treasury unavailable: {}", reply.error().message()));
        print_empty_line();
        return;
    }
    // The balance is printed only when number_member finds a number, with two decimals. For
    // example, 1234.5 becomes "1234.50 VORQ".
    if (const auto balance = reply::number_member(*reply, "balance"))
        print_kv("Balance", fmt::format("{:.2f} VORQ", *balance));
    // The allocation loop runs only when list_member returns a non-null pointer. Each percent is
    // shown to one decimal, so 12.34 prints as "12.3%", and a missing percent prints as 0.0.
    if (const json* allocations = reply::list_member(*reply, "allocations")) {
        print_info("Allocations:");
        for (const json& allocation : *allocations) {
            write_stdout(fmt::format("    {:.1f}%  {}\n", reply::number_member(allocation, "percent").value_or(0.0),
                                     terminal_text(reply::text_member(allocation, "name").value_or("?"))));
        }
    }
    // A reply with neither member is shown whole; one of another type is not.
    if (absent_or_null(*reply, "balance") && absent_or_null(*reply, "allocations")) print_reply(*reply);
    print_empty_line();
}

void run_params(const ServiceReads& dao) {
    print_header("DAO Parameters");
    const auto reply = dao.get("params");
    if (reply) {
        print_reply(*reply);
    } else {
        print_warn(fmt::format("DAO unavailable: {}", reply.error().message()));
    }
    print_empty_line();
}

// A dry run: nothing is probed or sent.
void run_vote(const dao_command::Vote& vote) {
    print_header("DAO Vote (dry-run)");
    print_kv("Proposal", vote.proposal_id);
    print_kv("Vote", vote.vote);
    print_warn("Full signing + submission in Phase 4. No transaction was submitted.");
    print_empty_line();
}

}  // namespace

void add_dao_commands(CLI::App& dao) {
    add_leaf_command(dao, "status", "DAO health + governance summary");
    add_leaf_command(dao, "proposals", "List active proposals");
    // The proposal ID is declared as a required positional of `proposal`.
    add_text_positional(*add_leaf_command(dao, "proposal", "Show proposal detail by ID"), "id", "", std::nullopt,
                        Required::yes);
    CLI::App* vote = add_leaf_command(dao, "vote", "Vote on a proposal (dry-run in Phase 3)");
    // Both vote options are required and have no default. The help text names three words, but the
    // reader below accepts whatever text arrives.
    add_text_option(*vote, "proposal_id", "", std::nullopt, Required::yes);
    add_text_option(*vote, "vote", "yes | no | abstain", std::nullopt, Required::yes);
    add_leaf_command(dao, "treasury", "Treasury balance + allocation");
    add_leaf_command(dao, "params", "Active DAO parameters");
}

ReadResult<DaoCommand> dao_command_from_matches(const CLI::App& dao) {
    const CLI::App* sub = matched_subcommand(dao);
    // A bare `dao` with no subcommand is a reading error.
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "status") return DaoCommand{dao_command::Status{}};
    if (word == "proposals") return DaoCommand{dao_command::Proposals{}};
    if (word == "treasury") return DaoCommand{dao_command::Treasury{}};
    if (word == "params") return DaoCommand{dao_command::Params{}};
    if (word == "proposal") {
        auto id = require_text(*sub, "id");
        if (!id) return id.error();
        return DaoCommand{dao_command::Proposal{std::move(id).value()}};
    }
    // proposal_id is read before vote, so when both reads fail, the proposal_id error is the one
    // returned.
    if (word == "vote") {
        auto proposal_id = require_text(*sub, "proposal_id");
        if (!proposal_id) return proposal_id.error();
        auto vote = require_text(*sub, "vote");
        if (!vote) return vote.error();
        return DaoCommand{dao_command::Vote{std::move(proposal_id).value(), std::move(vote).value()}};
    }
    return ReadError::invalid_subcommand(word);
}

std::string dao_base(const vorq::Config& config) {
    return fmt::format("http://{}:{}/api/dao", config.node.rpc_host, config.dao.port);
}

Status run_dao(const vorq::Config& config, const DaoCommand& command, const AgentLimits& limits) {
    // One ServiceReads is built per run and passed by reference to each read subcommand; `vote`
    // never touches it.
    const ServiceReads dao(dao_base(config), limits);
    std::visit(Overloaded{
                   [&](const dao_command::Status&) { run_status(dao); },
                   [&](const dao_command::Proposals&) { run_proposals(dao); },
                   [&](const dao_command::Proposal& proposal) { run_proposal(dao, proposal.id); },
                   [&](const dao_command::Vote& vote) { run_vote(vote); },
                   [&](const dao_command::Treasury&) { run_treasury(dao); },
                   [&](const dao_command::Params&) { run_params(dao); },
               },
               command);
    // Always success, because each subcommand has already reported its own failures as warning
    // lines.
    return {};
}

}  // namespace vorq
