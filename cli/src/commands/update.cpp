/*
 * Maps the `update` flags onto UpdateFlags for run_update, always with background off. This keeps
 * the command on the interactive path, with --check and --yes passed through unchanged.
 */
#include "commands/update.hpp"

#include "ops/self_update.hpp"

namespace vorq {

void add_update_args(CLI::App& update) {
    add_flag(update, "check", "Only compare the local binary with the published artifact");
    add_flag(update, "yes", "Skip interactive confirmation and apply the update immediately");
}

UpdateCommand update_command_from_matches(const CLI::App& update) {
    return UpdateCommand{flag_value(update, "check"), flag_value(update, "yes")};
}

Status run_update_command(const Config& config, UpdateCommand command) {
    return run_update(config, UpdateFlags{.check = command.check, .yes = command.yes, .background = false});
}

}  // namespace vorq
