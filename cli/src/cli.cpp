/*
 * Builds the vorq command tree from one table of top-level commands, and turns a parsed tree back
 * into a Cli record. Each table row gives a word, about text, an optional declarer of arguments or
 * subtree, and a reader; add_commands walks the table to declare, and commands_from_matches finds
 * the matched row by name and calls its reader. parse_command_line guesses the command word so
 * that only that subtree is built, parses, and builds and parses the full tree again when the
 * parser picked a different command. Afterwards the copied argument words are wiped and the secret
 * word indexes are shifted to count the program name.
 */
#include "cli.hpp"

#include "commands/config.hpp"

namespace vorq {

namespace {

inline constexpr std::string_view k_about = "Vorq CLI \u2014 unified gateway for the entire VORQ stack";

// Reader for a command with no arguments: the parse result is ignored and a default-built T
// becomes the record.
template <class T>
ReadResult<Commands> nothing(const CLI::App&) {
    return Commands{T{}};
}

// A service control: its SERVICE word as the command's record.
template <class T>
ReadResult<Commands> read_service(const CLI::App& app) {
    return Commands{T{service_word_from_matches(app)}};
}

ReadResult<Commands> read_update(const CLI::App& app) { return Commands{update_command_from_matches(app)}; }

// The reader of a group: its own reader's record as the group's variant of Commands.
template <auto reader>
ReadResult<Commands> read_group(const CLI::App& app) {
    // A reader error is passed up unchanged; only a success is wrapped into the group's
    // alternative of Commands.
    auto command = reader(app);
    if (!command) return command.error();
    return Commands{std::move(command).value()};
}

// Only `group` changes the build: add_commands calls make_group after the declarer. In the table
// every `leaf` row has a null declarer, and every `own_arguments` row has one.
enum class Shape { leaf, own_arguments, group };

// `word` must equal the subcommand name the parser reports, because find_command looks rows up by
// it.
struct TopLevelCommand {
    std::string_view word;
    std::string_view about;
    Shape shape;
    void (*declare)(CLI::App&);  // arguments or subtree; nullptr for a command that takes nothing
    ReadResult<Commands> (*read)(const CLI::App&);
};

// The top-level commands in help order.
constexpr TopLevelCommand k_commands[] = {
    {"menu", "Open interactive arrow-key operator menu", Shape::leaf, nullptr, nothing<cmd::Menu>},
    {"version", "Print release metadata and manual update guidance", Shape::leaf, nullptr, nothing<cmd::Version>},
    {"update", "Check for and install the latest published CLI artifact", Shape::own_arguments, add_update_args,
     read_update},
    {"onboard", "First-time setup wizard", Shape::leaf, nullptr, nothing<cmd::Onboard>},
    {"start",
     "Start service(s): all | node | pool | miner | agent | ai-native | bridge | dao | website | redis | monitoring",
     Shape::own_arguments, add_service_all_argument, read_service<StartCommand>},
    {"stop",
     "Stop service(s): all | node | pool | miner | agent | ai-native | bridge | dao | website | redis | monitoring",
     Shape::own_arguments, add_service_all_argument, read_service<StopCommand>},
    {"restart",
     "Restart service(s): all | node | pool | miner | agent | ai-native | bridge | dao | website | redis | monitoring",
     Shape::own_arguments, add_service_all_argument, read_service<RestartCommand>},
    {"logs", "Tail logs for a service", Shape::own_arguments, add_service_node_argument, read_service<LogsCommand>},
    {"deploy", "Server deployment", Shape::group, add_deploy_commands, read_group<deploy_command_from_matches>},
    {"status", "Health check \u2014 all layers", Shape::leaf, nullptr, nothing<cmd::Status>},
    {"doctor", "Run preflight diagnostics for config, local tools, and endpoints", Shape::leaf, nullptr,
     nothing<cmd::Doctor>},
    {"dashboard", "Open web dashboard in browser", Shape::leaf, nullptr, nothing<cmd::Dashboard>},
    {"compose", "Docker Compose integration (up, down, logs, ps, doctor)", Shape::group, add_compose_commands,
     read_group<compose_command_from_matches>},
    {"node", "L1 core node commands", Shape::group, add_node_commands, read_group<node_command_from_matches>},
    {"pool", "L1 pool commands", Shape::group, add_pool_commands, read_group<pool_command_from_matches>},
    {"mine", "L1 miner commands", Shape::group, add_mine_commands, read_group<mine_command_from_matches>},
    {"wallet", "Wallet operations", Shape::group, add_wallet_commands, read_group<wallet_command_from_matches>},
    {"agent", "L3 Ombrasel AI Native agent gateway", Shape::group, add_agent_commands,
     read_group<agent_command_from_matches>},
    {"ombrix", "Ombrix v2.2 inference service", Shape::group, add_ombrix_commands,
     read_group<ombrix_command_from_matches>},
    {"config", "Config management", Shape::group, add_config_commands, read_group<config_command_from_matches>},
    {"bridge", "L2 bridge gateway", Shape::group, add_bridge_commands, read_group<bridge_command_from_matches>},
    {"dao", "L2 DAO governance", Shape::group, add_dao_commands, read_group<dao_command_from_matches>},
    {"explorer", "Block explorer TUI", Shape::leaf, nullptr, nothing<cmd::Explorer>},
    {"monitor", "Live stack monitor TUI (all layers)", Shape::leaf, nullptr, nothing<cmd::Monitor>},
    {"fluxen", "L3 Fluxen cross-chain relay", Shape::group, add_fluxen_commands,
     read_group<fluxen_command_from_matches>},
    {"qelm", "L3 QELM Queued Execution of Learning Models", Shape::group, add_qelm_commands,
     read_group<qelm_command_from_matches>},
    {"topology", "Core+edge topology operations (status, e2e, config)", Shape::group, add_topology_commands,
     read_group<topology_command_from_matches>},
    {"bright-fold", "L5 Bright Fold humanitarian layer", Shape::group, add_bright_fold_commands,
     read_group<bright_fold_command_from_matches>},
    {"calvessa", "L6 Calvessa space layer", Shape::group, add_calvessa_commands,
     read_group<calvessa_command_from_matches>},
    {"completions", "Print shell completion script", Shape::own_arguments, add_completions_args,
     read_group<completions_command_from_matches>},
};

// Linear scan in table order; the first row with the word wins, and nullptr means the word is not
// a top-level command.
const TopLevelCommand* find_command(std::string_view word) {
    for (const auto& entry : k_commands)
        if (entry.word == word) return &entry;
    return nullptr;
}

// The first word of `words` (program name excluded) that can be a command word, skipping the
// global option and its value. A best guess only: the parse decides.
std::optional<std::string_view> guess_command_word(const std::vector<std::string>& words) {
    // Starts at 1 to skip the program name. Example: {"vorq", "--config", "x.toml", "wallet",
    // "send"} skips "--config" and its value and returns "wallet"; {"vorq", "help", "node"}
    // returns "node".
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--config") {
            // Also skips the value; when "--config" is the last word this moves past the end and
            // the loop stops with nothing found.
            ++i;
            continue;
        }
        if (w.starts_with("-")) continue;
        // A "help" with nothing after it is returned as the word itself.
        if (w == "help" && i + 1 < words.size()) return words[i + 1];
        return w;
    }
    return std::nullopt;
}

}  // namespace

// With `only` set, every other row becomes a bare subcommand in the "Subcommands" group, with no
// declarer and no group setup, so its word is still recognised and listed. An `only` holding ""
// (what parse_command_line passes when no word was guessed) matches no row, so every row is bare.
CLI::App& add_commands(CLI::App& app, std::optional<std::string_view> only) {
    for (const auto& entry : k_commands) {
        if (only && entry.word != *only) {
            app.add_subcommand(std::string(entry.word), std::string(entry.about))->group("Subcommands");
            continue;
        }
        CLI::App* command = add_leaf_command(app, entry.word, entry.about);
        if (entry.declare != nullptr) entry.declare(*command);
        // make_group runs after the declarer, so the subtree it works on is already in place.
        if (entry.shape == Shape::group) make_group(*command);
    }
    return app;
}

CLI::App& add_cli_args(CLI::App& app, std::optional<std::string_view> only) {
    app.set_help_flag("-h,--help", "Print help");
    // At most one command; once chosen, its words never climb back to the root.
    app.require_subcommand(0, 1);
    // config_value reads this option back under the name "config".
    app.add_option("--config")->description(std::string(k_config_help))->type_name("CONFIG");
    add_commands(app, only);
    app.description(std::string(k_about));
    app.set_version_flag("-V,--version", "vorq " + std::string(k_version), "Print version");
    return app;
}

std::unique_ptr<CLI::App> build_cli_command() { return build_cli_command_for(std::nullopt); }

std::unique_ptr<CLI::App> build_cli_command_for(std::optional<std::string_view> word) {
    auto app = std::make_unique<CLI::App>(std::string(k_about), "vorq");
    add_cli_args(*app, word);
    // Runs once every command has been declared on the root.
    finish_grammar(*app);
    return app;
}

namespace {
std::optional<std::string> config_value(const CLI::App& root) {
    // --config is accepted at every depth; the one given last on the line wins.
    std::optional<std::string> value;
    // Walks the chain of matched commands from the root downwards; a value found deeper replaces
    // one found higher up.
    for (const CLI::App* app = &root; app != nullptr; app = matched_subcommand(*app)) {
        if (auto v = text_value(*app, "config")) value = std::move(v);
    }
    return value;
}
}  // namespace

ReadResult<Commands> commands_from_matches(const CLI::App& root) {
    const CLI::App* command = matched_subcommand(root);
    // No command at all and an unknown command name are reported as different read errors.
    if (command == nullptr) return ReadError::missing_subcommand();
    const TopLevelCommand* entry = find_command(command->get_name());
    if (entry == nullptr) return ReadError::invalid_subcommand(command->get_name());
    return entry->read(*command);
}

ReadResult<Cli> cli_from_matches(const CLI::App& root) {
    Cli cli;
    cli.config = config_value(root);
    const CLI::App* command = matched_subcommand(root);
    // With no command, or one whose name is not in the table, the Cli is returned with only
    // `config` filled and `command` empty instead of an error.
    if (command == nullptr || find_command(command->get_name()) == nullptr) return cli;
    auto commands = commands_from_matches(root);
    if (!commands) return commands.error();
    cli.command = std::move(commands).value();
    return cli;
}

// Example: "/usr/local/bin/vorq" gives "vorq". A name ending in "/" leaves an empty base, which
// falls back to "vorq".
std::string program_name(std::string_view argv0) {
    const auto slash = argv0.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
    if (base.empty()) return "vorq";
    return std::string(base);
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& words, std::vector<SecretWord>* secret_words) {
    // An empty `words` parses as "vorq" with no arguments; `first` records how many leading words
    // were dropped so secret indexes can be mapped back.
    const std::string program = words.empty() ? std::string("vorq") : program_name(words.front());
    const std::size_t first = words.empty() ? 0 : 1;
    std::vector<std::string> args(words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
    const std::string word(guess_command_word(words).value_or(""));

    // Only the subtree of the command on the line is built; should the parse pick another command
    // after all, it runs again against the whole tree.
    std::vector<SecretWord> secrets;
    // Bare rows have no arguments, so a parse that chose a command other than the guessed word
    // (and not "help") is run again against the full tree, reusing the same words and secret list.
    auto root = build_cli_command_for(word);
    auto exit = parse_words(*root, program, args, &secrets);
    const CLI::App* chosen = matched_subcommand(*root);
    if (chosen != nullptr && chosen->get_name() != word && chosen->get_name() != "help") {
        root = build_cli_command();
        exit = parse_words(*root, program, args, &secrets);
    }
    // The copied words can hold secret option values; they are wiped once both parses are done and
    // before any result leaves this function.
    for (std::string& arg : args) secure_wipe(arg);
    if (secret_words != nullptr) {
        // Indexes were counted in `args`, which lacks the program name, so they are shifted by
        // `first` to index into `words`.
        for (SecretWord& secret : secrets) secret.index += first;
        *secret_words = std::move(secrets);
    }
    // Secret words have already been handed over at this point, so the caller gets them for a
    // rejected line too.
    if (exit) return *exit;
    auto cli = cli_from_matches(*root);
    // The read error is rendered against a freshly built full tree, so its usage text lists every
    // command even when the parse used a partial tree.
    if (!cli) return render_read_error(*build_cli_command(), program, cli.error());
    return std::move(cli).value();
}

}  // namespace vorq
