/*
 * Fills the shared fund-layer code with Bright Fold's names, paths and labels, and converts
 * between its own command enum and LayerFundAction in both directions. Grants are the first list
 * and projects the second.
 */
#include "commands/bright_fold.hpp"

namespace vorq {

namespace {

constexpr LayerFundFamily k_bright_fold{
    "Bright Fold",
    {"grants", "List all grants", "/api/v1/grants", "Grants", "title", "", "amount_vorq", "No grants found"},
    {"projects", "List all projects", "/api/v1/projects", "Projects", "name", "", "budget_vorq", "No projects found"},
    "Humanitarian Fund Balance",
};

}  // namespace

void add_bright_fold_commands(CLI::App& bright_fold) { add_layer_fund_commands(bright_fold, k_bright_fold); }

ReadResult<BrightFoldCommand> bright_fold_command_from_matches(const CLI::App& bright_fold) {
    auto action = layer_fund_action_from_matches(bright_fold, k_bright_fold);
    if (!action) return action.error();
    // The balance case breaks to the return after the switch, so every path returns while the
    // switch still names all four actions.
    switch (action.value()) {
        case LayerFundAction::status: return BrightFoldCommand::status;
        case LayerFundAction::first_list: return BrightFoldCommand::grants;
        case LayerFundAction::second_list: return BrightFoldCommand::projects;
        case LayerFundAction::balance: break;
    }
    return BrightFoldCommand::balance;
}

Status run_bright_fold(BrightFoldCommand command, std::string_view base, std::chrono::milliseconds timeout) {
    // Starting at balance gives the variable a value before the switch, which then sets it for
    // each of the four commands.
    LayerFundAction action = LayerFundAction::balance;
    switch (command) {
        case BrightFoldCommand::status: action = LayerFundAction::status; break;
        case BrightFoldCommand::grants: action = LayerFundAction::first_list; break;
        case BrightFoldCommand::projects: action = LayerFundAction::second_list; break;
        case BrightFoldCommand::balance: action = LayerFundAction::balance; break;
    }
    return run_layer_fund(k_bright_fold, action, base, timeout);
}

}  // namespace vorq
