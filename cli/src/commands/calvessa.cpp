/*
 * Fills the shared fund-layer code with Calvessa's names, paths and labels, and converts between
 * its own command enum and LayerFundAction in both directions. Missions are the first list and
 * research proposals the second.
 */
#include "commands/calvessa.hpp"

namespace vorq {

namespace {

// The missions entry puts "mission_type" in the slot that the proposals entry leaves empty.
constexpr LayerFundFamily k_calvessa{
    "Calvessa",
    {"missions", "List all missions", "/api/v1/missions", "Missions", "name", "mission_type", "budget_vorq",
     "No missions found"},
    {"proposals", "List all research proposals", "/api/v1/proposals", "Research Proposals", "title", "",
     "requested_budget", "No proposals found"},
    "Calvessa Fund Balance",
};

}  // namespace

void add_calvessa_commands(CLI::App& calvessa) { add_layer_fund_commands(calvessa, k_calvessa); }

ReadResult<CalvessaCommand> calvessa_command_from_matches(const CLI::App& calvessa) {
    auto action = layer_fund_action_from_matches(calvessa, k_calvessa);
    if (!action) return action.error();
    // The balance case breaks to the return after the switch, so every path returns while all four
    // actions stay named.
    switch (action.value()) {
        case LayerFundAction::status: return CalvessaCommand::status;
        case LayerFundAction::first_list: return CalvessaCommand::missions;
        case LayerFundAction::second_list: return CalvessaCommand::proposals;
        case LayerFundAction::balance: break;
    }
    return CalvessaCommand::balance;
}

Status run_calvessa(CalvessaCommand command, std::string_view base, std::chrono::milliseconds timeout) {
    // Starting at balance gives the variable a value before the switch overwrites it for the
    // chosen command.
    LayerFundAction action = LayerFundAction::balance;
    switch (command) {
        case CalvessaCommand::status: action = LayerFundAction::status; break;
        case CalvessaCommand::missions: action = LayerFundAction::first_list; break;
        case CalvessaCommand::proposals: action = LayerFundAction::second_list; break;
        case CalvessaCommand::balance: action = LayerFundAction::balance; break;
    }
    return run_layer_fund(k_calvessa, action, base, timeout);
}

}  // namespace vorq
