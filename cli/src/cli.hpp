// The root of the command grammar and the parsed command line. Each top-level command is one row
// of the command table in cli.cpp: its word, about text, the builder of its arguments or subtree,
// and the reader that turns its parse result into its variant of `Commands`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/agent.hpp"
#include "commands/bridge.hpp"
#include "commands/bright_fold.hpp"
#include "commands/calvessa.hpp"
#include "commands/completions.hpp"
#include "commands/compose.hpp"
#include "commands/config.hpp"
#include "commands/dao.hpp"
#include "commands/deploy.hpp"
#include "commands/fluxen.hpp"
#include "commands/mine.hpp"
#include "commands/node.hpp"
#include "commands/ombrix.hpp"
#include "commands/pool.hpp"
#include "commands/qelm.hpp"
#include "commands/services.hpp"
#include "commands/topology.hpp"
#include "commands/update.hpp"
#include "commands/wallet.hpp"
#include "grammar.hpp"

namespace vorq {

namespace cmd {
struct Menu {};
struct Version {};
struct Onboard {};
struct Status {};
struct Dashboard {};
struct Doctor {};
struct Explorer {};
struct Monitor {};
}  // namespace cmd

// One variant per top-level command, in help order.
using Commands =
    std::variant<cmd::Menu, cmd::Version, UpdateCommand, cmd::Onboard, StartCommand, StopCommand, RestartCommand,
                 LogsCommand, DeployCommand, cmd::Status, cmd::Doctor, cmd::Dashboard, ComposeCommand, NodeCommand,
                 PoolCommand, MineCommand, WalletCommand, AgentCommand, OmbrixCommand, ConfigCommand, BridgeCommand,
                 DaoCommand, cmd::Explorer, cmd::Monitor, FluxenCommand, QelmCommand, TopologyCommand,
                 BrightFoldCommand, CalvessaCommand, CompletionsCommand>;

struct Cli {
    std::optional<std::string> config;   // value of --config
    std::optional<Commands> command;     // empty when no command word was given
};

// The complete command tree, root named "vorq".
std::unique_ptr<CLI::App> build_cli_command();
// The same tree, where only the subtree of top-level command `word` is filled in; every other
// top-level command is present with its word and about text alone. Cheaper for one-shot parsing.
std::unique_ptr<CLI::App> build_cli_command_for(std::optional<std::string_view> word);

// Adds the root's declarations (group, --config, the commands, about, version) to `app`.
CLI::App& add_cli_args(CLI::App& app, std::optional<std::string_view> only = std::nullopt);
// Appends the top-level commands; with `only`, the other commands are stubs (see above).
CLI::App& add_commands(CLI::App& app, std::optional<std::string_view> only = std::nullopt);

ReadResult<Cli> cli_from_matches(const CLI::App& root);
ReadResult<Commands> commands_from_matches(const CLI::App& root);

// Result of reading a whole command line: a Cli, or what the parser prints and its exit code.
using ParsedCommandLine = std::variant<Cli, ParserExit>;

// Parses `words` (program name first) with a freshly built tree. `secret_words`, when given,
// receives the words of `words` that carry values of secret options (see parse_words), also when
// the line is rejected.
ParsedCommandLine parse_command_line(const std::vector<std::string>& words,
                                     std::vector<SecretWord>* secret_words = nullptr);

// The program name shown in usage lines: the last path component of `argv0`.
std::string program_name(std::string_view argv0);

}  // namespace vorq
