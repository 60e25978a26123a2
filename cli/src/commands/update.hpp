// The `update` command: `update [--check] [--yes]`, the self-update of ops/self_update.hpp in its
// interactive mode.
#pragma once

#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

struct UpdateCommand {
    bool check = false;  // --check: compare only (wins over --yes)
    bool yes = false;    // --yes: download and stage without asking
};

// Adds --check and --yes to the `update` command.
void add_update_args(CLI::App& update);

UpdateCommand update_command_from_matches(const CLI::App& update);

// Runs the update with the command's flags; its result is the command's result.
Status run_update_command(const Config& config, UpdateCommand command);

}  // namespace vorq
