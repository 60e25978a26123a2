/*
 * Declares, parses and runs the `config` command group. add_config_commands declares the five
 * subcommands and the two positionals of `set`. config_command_from_matches turns the matched
 * subcommand into a ConfigCommand variant, and run_config_command dispatches that variant with
 * std::visit. Show and Validate work on the Config record passed in, while Set, Path and Init call
 * functions that never receive it.
 */
#include "commands/config.hpp"

#include "menu/onboard.hpp"
#include "output.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {

Status run_config_command(const Config& config, const ConfigCommand& command) {
    return std::visit(Overloaded{
                          [&](const config_command::Show&) -> Status {
                              // Show serializes the record already loaded, not the file on disk. A
                              // serialization failure is returned before anything is written.
                              Result<std::string> document = config_to_toml(config);
                              if (!document) return std::move(document).error();
                              write_stdout(*document + "\n");
                              return {};
                          },
                          [](const config_command::Set& set) -> Status { return set_config_value(set.key, set.value); },
                          [](const config_command::Path&) -> Status {
                              // The default location is resolved on each call. A failed lookup
                              // becomes the command's error and nothing is printed.
                              Result<std::string> path = config_path();
                              if (!path) return std::move(path).error();
                              write_stdout(*path + "\n");
                              return {};
                          },
                          [&](const config_command::Validate&) -> Status { return print_validation_report(config); },
                          [](const config_command::Init&) -> Status { return run_onboard(); },
                      },
                      command);
}

void add_config_commands(CLI::App& config) {
    add_leaf_command(config, "show", "Print effective config");
    CLI::App* set = add_leaf_command(config, "set", "Set a config value");
    add_text_positional(*set, "key", "", std::nullopt, Required::yes);
    add_text_positional(*set, "value", "", std::nullopt, Required::yes);
    add_leaf_command(config, "path", "Show config file path");
    add_leaf_command(config, "validate", "Validate current config values");
    add_leaf_command(config, "init", "Re-run onboarding wizard");
}

ReadResult<ConfigCommand> config_command_from_matches(const CLI::App& config) {
    const CLI::App* sub = matched_subcommand(config);
    // A bare `config` with no subcommand is a reading error rather than falling back to `show`.
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "show") return ConfigCommand{config_command::Show{}};
    if (word == "path") return ConfigCommand{config_command::Path{}};
    if (word == "validate") return ConfigCommand{config_command::Validate{}};
    if (word == "init") return ConfigCommand{config_command::Init{}};
    // `set` is the only word with positionals. The key is read before the value, so when both
    // reads fail, the key's error is the one returned.
    if (word == "set") {
        auto key = require_text(*sub, "key");
        if (!key) return key.error();
        auto value = require_text(*sub, "value");
        if (!value) return value.error();
        return ConfigCommand{config_command::Set{std::move(key).value(), std::move(value).value()}};
    }
    // Reached only for a matched word that the grammar declares and none of the cases above
    // handles.
    return ReadError::invalid_subcommand(word);
}

}  // namespace vorq
