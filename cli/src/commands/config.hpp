// The `config` command group: print the settings in force, change one setting of the default
// file, print the default file's path, and validate the settings: the grammar, the parsed form
// and its runner.
#pragma once

#include <string>
#include <variant>

#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

namespace config_command {
struct Show {};
struct Set {
    std::string key;
    std::string value;
};
struct Path {};
struct Validate {};
struct Init {};
}  // namespace config_command

using ConfigCommand =
    std::variant<config_command::Show, config_command::Set, config_command::Path, config_command::Validate,
                 config_command::Init>;

// Show prints the loaded record as the settings document; Set and Path work on the default file
// whatever --config named; Validate prints the report and fails when it holds an error; Init runs
// the onboarding wizard, which writes the default file.
Status run_config_command(const Config& config, const ConfigCommand& command);

// Adds show, set KEY VALUE, path, validate and init to the `config` command.
void add_config_commands(CLI::App& config);

// The parsed `config` group as a ConfigCommand, or a reading error.
ReadResult<ConfigCommand> config_command_from_matches(const CLI::App& config);

}  // namespace vorq
