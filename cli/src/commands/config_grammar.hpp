// Grammar and reader of the `config` group.
#pragma once

#include "commands/config.hpp"
#include "grammar.hpp"

namespace vorq {

// Adds show, set KEY VALUE, path and validate to the `config` command.
void add_config_commands(CLI::App& config);

// The parsed `config` group as a ConfigCommand, or a reading error.
ReadResult<ConfigCommand> config_command_from_matches(const CLI::App& config);

}  // namespace vorq
