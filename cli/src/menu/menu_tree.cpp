/*
 * Describes every menu as data, in a table built once and indexed by MenuId, and walks it with a
 * Prompter to produce one command line. Entries yield fixed words with typed answers, open a
 * sub-menu, run a guided function, or leave. Before a menu is shown, entries are dropped unless
 * their command paths exist in the grammar that grammar_commands gathers from build_cli_command.
 * walk recurses into sub-menus and shows the same menu again whenever a choice gives nothing, so a
 * pass ends only with a built line, an error, or leaving the top menu.
 */
#include "menu/menu_tree.hpp"

#include <set>
#include <string>

#include "cli.hpp"
#include "vorq/overloaded.hpp"
#include "vorq/text.hpp"

namespace vorq {

namespace {

using Words = std::vector<std::string_view>;
using Build = Result<std::optional<Argv>>;

// A step is {kind, text, default value, flag}; for a word the text is the word itself.
LineStep word(std::string_view text) { return {LineStep::Kind::word, text, std::nullopt, {}}; }
LineStep answer(std::string_view prompt, std::optional<std::string_view> default_value = std::nullopt) {
    return {LineStep::Kind::answer, prompt, default_value, {}};
}
// The prompt goes in the text field and the flag word in the last field; build_line emits both
// only when the answer is not blank.
LineStep optional_flag(std::string_view flag, std::string_view prompt,
                       std::optional<std::string_view> default_value = std::nullopt) {
    return {LineStep::Kind::optional_flag, prompt, default_value, flag};
}

// An entry that returns the fixed command line `words`.
MenuEntry run(std::string_view label, std::initializer_list<std::string_view> words) {
    // Every word becomes a word step, so command_path sees the leading command words and the entry
    // can be checked against the grammar.
    CommandLine line;
    for (std::string_view w : words) line.steps.push_back(word(w));
    return {label, line};
}
// An entry that asks its questions and returns the line of `steps`.
MenuEntry ask(std::string_view label, std::vector<LineStep> steps) { return {label, CommandLine{std::move(steps)}}; }
MenuEntry open(std::string_view label, MenuId menu) { return {label, OpenMenu{menu}}; }
// `commands` must list every command path `build` can return; offered shows the entry only if all
// of them exist.
MenuEntry guided(std::string_view label, std::vector<Words> commands,
                 std::function<Result<std::optional<Argv>>(Prompter&)> build) {
    return {label, GuidedLine{std::move(commands), std::move(build)}};
}

// ---- entries with code of their own --------------------------------------------------------

Build raw_json_rpc(Prompter& prompter) {
    // The method answer may not be empty; "getChainInfo" is offered as its default.
    auto method = prompt_text(prompter, "RPC method", "getChainInfo");
    if (!method) return std::move(method).error();
    auto params = prompt_text_optional(prompter, "Params JSON (blank = {})", "{}");
    if (!params) return std::move(params).error();
    // A blank or white-space-only answer becomes "{}", so the params word is never empty; "vorq
    // node rpc getChainInfo {}" is one result.
    std::string value = trim_white_space(*params).empty() ? std::string("{}") : std::move(*params);
    return std::optional<Argv>(with_program_name({"node", "rpc", std::move(*method), std::move(value)}));
}

// The proposal ID is asked first and may not be empty.
Build vote_dry_run(Prompter& prompter) {
    auto id = prompt_text(prompter, "Proposal ID");
    if (!id) return std::move(id).error();
    const std::vector<std::string> votes = {"yes", "no", "abstain"};
    auto choice = prompt_select(prompter, "Vote", votes);
    if (!choice) return std::move(choice).error();
    // Cancelling the vote list gives "vorq dao status" rather than nothing, which is why the entry
    // lists {"dao", "status"} among its paths.
    if (!*choice) return std::optional<Argv>(with_program_name({"dao", "status"}));
    return std::optional<Argv>(
        with_program_name({"dao", "vote", "--proposal-id", std::move(*id), "--vote", votes[**choice]}));
}

// Back or Esc in either list returns nothing, so walk shows the Stack operations menu again.
Build service_lifecycle(Prompter& prompter) {
    const std::vector<std::string> actions = {"start", "stop", "restart", "logs", std::string(k_back_label)};
    auto action = prompt_select(prompter, "Service lifecycle", actions);
    if (!action) return std::move(action).error();
    if (!*action || actions[**action] == k_back_label) return std::optional<Argv>();
    const std::vector<std::string> targets = {"all",
                                              "node",
                                              "pool",
                                              "miner",
                                              "agent",
                                              "bridge",
                                              "dao",
                                              "website",
                                              "redis",
                                              "monitoring",
                                              std::string(k_back_label)};
    auto target = prompt_select(prompter, "Target service", targets);
    if (!target) return std::move(target).error();
    if (!*target || targets[**target] == k_back_label) return std::optional<Argv>();
    // The action word itself is the command; "restart" and "redis" give "vorq restart redis". Only
    // the action paths are checked against the grammar, not the target words.
    return std::optional<Argv>(with_program_name({actions[**action], targets[**target]}));
}

// Starts from "vorq mine bench --gpu" or "--osmir", then adds the backend and each non-blank
// answer; Osmir, metal, blank work size and "10" give "vorq mine bench --osmir --backend metal
// --secs 10".
Build benchmark(Prompter& prompter, bool osmir) {
    Argv argv = argv_from_words(std::array<std::string_view, 3>{"mine", "bench", osmir ? "--osmir" : "--gpu"});
    auto backend = prompt_gpu_backend(prompter, osmir);
    if (!backend) return std::move(backend).error();
    push_backend_flag(argv, *backend);
    auto work_size = prompt_text_optional(prompter, "Work size (blank = default)");
    if (!work_size) return std::move(work_size).error();
    push_flag_if_set(argv, "--work-size", std::move(*work_size));
    auto secs = prompt_text_optional(prompter, "Duration seconds (blank = 5)", "5");
    if (!secs) return std::move(secs).error();
    push_flag_if_set(argv, "--secs", std::move(*secs));
    return std::optional<Argv>(std::move(argv));
}

// Gives nothing only through an error; prompt_mine_start always builds a line otherwise.
Build guided_mine_start(Prompter& prompter) {
    auto argv = prompt_mine_start(prompter);
    if (!argv) return std::move(argv).error();
    return std::optional<Argv>(std::move(*argv));
}

// ---- the tree ------------------------------------------------------------------------------

// A section or sub-menu: Esc and its "<- Back" item go back one level.
MenuDefinition section(std::string_view title, std::vector<MenuEntry> entries) {
    // Has a "<- Back" item and no escape command, so Esc and Back both return to the parent menu.
    return {title, std::move(entries), true, {}};
}
// A menu without "<- Back"; Esc gives `escape_command`, or leaves when there is none.
MenuDefinition menu(std::string_view title, std::vector<MenuEntry> entries, bool back_item, Words escape_command) {
    // With back_item false and an empty escape command, Esc leaves the whole pass when this is the
    // top menu, and returns to the parent otherwise.
    return {title, std::move(entries), back_item, std::move(escape_command)};
}

// One case per menu; the trailing return covers a value outside the named ones and yields an empty
// definition.
MenuDefinition make_definition(MenuId id) {
    switch (id) {
        case MenuId::top:
            // The top menu has no Back item and no escape command, so Esc and "Exit" both end the
            // pass with nothing.
            return menu(k_menu_title,
                        {
                            open("Health & fast checks", MenuId::quick_status),
                            open("Stack operations", MenuId::stack),
                            open("L1 node & pool", MenuId::l1),
                            open("Mining & wallet", MenuId::mining_wallet),
                            open("L2 bridge & DAO", MenuId::l2),
                            open("L3 agent, fluxen & QELM", MenuId::l3),
                            run("Onboarding", {"onboard"}),
                            {"Exit", LeaveMenu{}},
                        },
                        false, {});
        // Each entry here is a fixed status command, so this section appears only if at least one
        // of them exists in the grammar.
        case MenuId::quick_status:
            return section("Quick status", {
                                               run("vorq status", {"status"}),
                                               run("vorq doctor", {"doctor"}),
                                               run("vorq node status", {"node", "status"}),
                                               run("vorq pool stats", {"pool", "stats"}),
                                               run("vorq agent status", {"agent", "status"}),
                                               run("vorq bridge status", {"bridge", "status"}),
                                               run("vorq dao status", {"dao", "status"}),
                                               run("vorq fluxen status", {"fluxen", "status"}),
                                               run("vorq qelm status", {"qelm", "status"}),
                                           });
        // The lifecycle entry needs all four action paths in the grammar to be shown.
        case MenuId::stack:
            return section(
                "Stack operations",
                {
                    guided("Service lifecycle", {{"start"}, {"stop"}, {"restart"}, {"logs"}}, service_lifecycle),
                    open("Guided deploy", MenuId::guided_deploy),
                    open("Config", MenuId::config),
                    open("Views & TUI", MenuId::views),
                    run("Version & release info", {"version"}),
                    run("Auto update CLI", {"update"}),
                });
        // Esc here gives "vorq deploy status" instead of going back, and menu_offered hides this
        // menu unless that path exists.
        case MenuId::guided_deploy:
            return menu("Guided deploy workflow",
                        {
                            ask("Deploy full server stack",
                                {word("deploy"), word("server"),
                                 optional_flag("--host", "Host override (blank = config default)")}),
                            run("Deploy website", {"deploy", "website"}),
                            run("Refresh running containers", {"deploy", "update"}),
                            run("Remote container status", {"deploy", "status"}),
                            run("Open SSH session", {"deploy", "ssh"}),
                            run("docker system prune", {"deploy", "prune"}),
                        },
                        false, {"deploy", "status"});
        // "Set key/value" asks two non-empty answers in order: "vorq config set KEY VALUE".
        case MenuId::config:
            return section(
                "Config",
                {
                    run("Show config", {"config", "show"}),
                    run("Config path", {"config", "path"}),
                    run("Validate", {"config", "validate"}),
                    run("Init wizard", {"config", "init"}),
                    ask("Set key/value", {word("config"), word("set"), answer("Config key"), answer("Config value")}),
                });
        // Several entries repeat deploy commands from the guided deploy menu under another title.
        case MenuId::views:
            return section("Views & TUI", {
                                              run("Dashboard in browser", {"dashboard"}),
                                              run("Block explorer TUI", {"explorer"}),
                                              run("Live monitor TUI", {"monitor"}),
                                              run("Deploy status", {"deploy", "status"}),
                                              run("Deploy server", {"deploy", "server"}),
                                              run("Deploy website", {"deploy", "website"}),
                                              run("Deploy update", {"deploy", "update"}),
                                          });
        // Shown only while the Node or Pool sub-menu has something to offer.
        case MenuId::l1:
            return section("L1 node & pool", {
                                                 open("Node", MenuId::node),
                                                 open("Pool", MenuId::pool),
                                             });
        // The custom range offers "25" as its default answer, and the block and transaction
        // lookups take one required answer.
        case MenuId::node:
            return section(
                "Node",
                {
                    run("Status", {"node", "status"}),
                    run("Peers", {"node", "peers"}),
                    run("Last 10 blocks", {"node", "blocks", "10"}),
                    ask("Custom block range", {word("node"), word("blocks"), answer("How many recent blocks?", "25")}),
                    ask("Block by height/hash", {word("node"), word("block"), answer("Block height or hash")}),
                    ask("Transaction lookup", {word("node"), word("tx"), answer("Transaction ID")}),
                    run("Mempool", {"node", "mempool"}),
                    run("Sync peers", {"node", "sync"}),
                    guided("Raw JSON-RPC call", {{"node", "rpc"}}, raw_json_rpc),
                });
        // The custom-address entry's path stops at "--address", so only "pool earnings" is
        // checked.
        case MenuId::pool:
            return section("Pool",
                           {
                               run("Stats", {"pool", "stats"}),
                               run("Active miners", {"pool", "miners"}),
                               run("Config", {"pool", "config"}),
                               run("Earnings for current wallet", {"pool", "earnings"}),
                               ask("Earnings for custom address",
                                   {word("pool"), word("earnings"), word("--address"), answer("Wallet address")}),
                           });
        // Shown only while the Mining or Wallet sub-menu offers something.
        case MenuId::mining_wallet:
            return section("Mining & wallet", {
                                                  open("Mining", MenuId::mining),
                                                  open("Wallet", MenuId::wallet),
                                              });
        // The GPU and Osmir entries use the same builder, differing only in the osmir argument the
        // lambdas bind.
        case MenuId::mining:
            return section(
                "Mining",
                {
                    run("Start mining (quick default)", {"mine", "start"}),
                    guided("Start mining (guided)", {{"mine", "start"}}, guided_mine_start),
                    run("Miner status", {"mine", "status"}),
                    run("CPU benchmark", {"mine", "bench"}),
                    guided("GPU benchmark", {{"mine", "bench"}}, [](Prompter& p) { return benchmark(p, false); }),
                    guided("Osmir benchmark", {{"mine", "bench"}}, [](Prompter& p) { return benchmark(p, true); }),
                    run("Stop miner", {"mine", "stop"}),
                    run("DCR status", {"mine", "dcr", "status"}),
                    run("DCR start", {"mine", "dcr", "start"}),
                    run("DCR stop", {"mine", "dcr", "stop"}),
                });
        // "Send VORQ" builds "vorq wallet send --to A --amount N" and adds "--memo M" only for a
        // non-blank memo.
        case MenuId::wallet:
            return section(
                "Wallet", {
                              run("Current wallet address", {"wallet", "address"}),
                              run("Current wallet balance", {"wallet", "balance"}),
                              ask("Custom address balance",
                                  {word("wallet"), word("balance"), word("--address"), answer("Address")}),
                              ask("Send VORQ", {word("wallet"), word("send"), word("--to"), answer("Recipient address"),
                                                word("--amount"), answer("Amount in VORQ"),
                                                optional_flag("--memo", "Memo (optional)")}),
                              run("Generate wallet stub", {"wallet", "new"}),
                              run("Tithe info", {"wallet", "tithe"}),
                          });
        // Shown only while the Bridge or DAO sub-menu offers something.
        case MenuId::l2:
            return section("L2 bridge & DAO", {
                                                  open("Bridge", MenuId::bridge),
                                                  open("DAO", MenuId::dao),
                                              });
        // The transfer dry-run offers defaults for chains and token; only the amount has none.
        case MenuId::bridge:
            return section(
                "Bridge", {
                              run("Status", {"bridge", "status"}),
                              run("Pending", {"bridge", "pending"}),
                              run("History (last 10)", {"bridge", "history", "10"}),
                              ask("History (custom)", {word("bridge"), word("history"), answer("History limit", "25")}),
                              ask("Get transfer", {word("bridge"), word("get"), answer("Transfer ID")}),
                              run("Chains", {"bridge", "chains"}),
                              ask("Transfer dry-run",
                                  {word("bridge"), word("transfer"), word("--from-chain"), answer("From chain", "vorq"),
                                   word("--to-chain"), answer("To chain", "base"), word("--amount"), answer("Amount"),
                                   word("--token"), answer("Token", "VORQ")}),
                          });
        // The vote entry is shown only when both "dao vote" and "dao status" exist.
        case MenuId::dao:
            return section("DAO", {
                                      run("Status", {"dao", "status"}),
                                      run("Active proposals", {"dao", "proposals"}),
                                      ask("Proposal detail", {word("dao"), word("proposal"), answer("Proposal ID")}),
                                      run("Treasury", {"dao", "treasury"}),
                                      run("Params", {"dao", "params"}),
                                      guided("Vote dry-run", {{"dao", "vote"}, {"dao", "status"}}, vote_dry_run),
                                  });
        // Shown only while one of its four sub-menus offers something.
        case MenuId::l3:
            return section("L3 agent, fluxen & QELM", {
                                                          open("Guided agent workflow", MenuId::guided_agent),
                                                          open("Agent", MenuId::agent),
                                                          open("Fluxen", MenuId::fluxen),
                                                          open("QELM", MenuId::qelm),
                                                      });
        // Esc gives "vorq agent status", which must exist for this menu to be offered.
        case MenuId::guided_agent:
            return menu("Guided agent workflow",
                        {
                            run("Agent status", {"agent", "status"}),
                            ask("Ask one question", {word("agent"), word("ask"), answer("Question for Ombrasel")}),
                            ask("RAG query", {word("agent"), word("rag"), word("query"), answer("RAG query")}),
                            run("Start agent", {"agent", "start"}),
                            run("Restart agent", {"agent", "restart"}),
                            run("Stop agent", {"agent", "stop"}),
                            run("Agent logs", {"agent", "logs"}),
                            run("Agent config", {"agent", "config"}),
                            run("Agent tasks", {"agent", "tasks"}),
                            run("Memory list", {"agent", "memory", "ls"}),
                            run("Memory flush", {"agent", "memory", "flush"}),
                            run("Fluxen integration", {"agent", "fluxen"}),
                            run("QELM integration", {"agent", "qelm"}),
                            run("Ventrel bridge status", {"agent", "ventrel"}),
                        },
                        false, {"agent", "status"});
        // Overlaps the guided agent workflow but has a Back item and a chat REPL entry.
        case MenuId::agent:
            return section("Agent",
                           {
                               run("Status", {"agent", "status"}),
                               run("Chat REPL", {"agent", "chat"}),
                               ask("Ask one question", {word("agent"), word("ask"), answer("Question")}),
                               run("Logs", {"agent", "logs"}),
                               run("Config", {"agent", "config"}),
                               run("Tasks", {"agent", "tasks"}),
                               run("Memory list", {"agent", "memory", "ls"}),
                               run("Memory flush", {"agent", "memory", "flush"}),
                               run("RAG reindex", {"agent", "rag", "index"}),
                               ask("RAG query", {word("agent"), word("rag"), word("query"), answer("RAG query")}),
                               run("Fluxen integration", {"agent", "fluxen"}),
                               run("QELM integration", {"agent", "qelm"}),
                               run("Ventrel bridge status", {"agent", "ventrel"}),
                           });
        // Chain detail and validators both ask for a chain ID.
        case MenuId::fluxen:
            return section("Fluxen", {
                                         run("Status", {"fluxen", "status"}),
                                         run("Chains", {"fluxen", "chains"}),
                                         ask("Chain detail", {word("fluxen"), word("chain"), answer("Chain ID")}),
                                         run("Pending", {"fluxen", "pending"}),
                                         ask("Get message", {word("fluxen"), word("get"), answer("Message ID")}),
                                         run("Stats", {"fluxen", "stats"}),
                                         ask("Validators", {word("fluxen"), word("validators"), answer("Chain ID")}),
                                     });
        // Submit job offers "1.0" as the max price default.
        case MenuId::qelm:
            return section(
                "QELM", {
                            run("Status", {"qelm", "status"}),
                            run("Jobs", {"qelm", "jobs"}),
                            ask("Job detail", {word("qelm"), word("job"), answer("Job ID")}),
                            run("Workers", {"qelm", "workers"}),
                            run("Leaderboard", {"qelm", "leaderboard"}),
                            run("Schedule", {"qelm", "schedule"}),
                            ask("Price", {word("qelm"), word("price"), answer("Model name")}),
                            ask("Submit job", {word("qelm"), word("submit"), word("--model"), answer("Model"),
                                               word("--input"), answer("Input prompt or payload"),
                                               optional_flag("--max-price", "Max price in VORQ (blank = 1.0)", "1.0")}),
                        });
    }
    return {};
}

// menu_definition builds one definition for each index from 0 through MenuId::qelm.
constexpr std::size_t k_menu_count = static_cast<std::size_t>(MenuId::qelm) + 1;

// Lower-case letters and inner hyphens only: "blocks" passes, "--address" and "10" fail, so they
// end a command path.
bool command_word(std::string_view w) {
    if (w.empty() || w.front() == '-' || w.back() == '-') return false;
    for (char c : w)
        if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

// Declared ahead because offered and menu_offered call each other through OpenMenu entries.
bool menu_offered(MenuId id, const CommandExists& exists);

// An empty path never counts as existing, so a line whose first step is not a command word is
// never offered.
bool path_exists(const Words& path, const CommandExists& exists) {
    return !path.empty() && exists(std::span<const std::string_view>(path));
}

// An entry is offered when its command path exists, its sub-menu offers something, or all its
// guided paths exist; LeaveMenu always is.
bool offered(const MenuEntry& entry, const CommandExists& exists) {
    return std::visit(Overloaded{
                          [&](const CommandLine& line) { return path_exists(command_path(line), exists); },
                          [&](const OpenMenu& open) { return menu_offered(open.menu, exists); },
                          [&](const GuidedLine& guided) {
                              for (const Words& path : guided.commands)
                                  if (!path_exists(path, exists)) return false;
                              return true;
                          },
                          [](const LeaveMenu&) { return true; },
                      },
                      entry.action);
}

// A menu with an escape command is hidden unless that path exists; otherwise it needs one offered
// entry that is not LeaveMenu, so a sub-menu whose commands are all missing disappears from its
// parent.
bool menu_offered(MenuId id, const CommandExists& exists) {
    const MenuDefinition& definition = menu_definition(id);
    if (!definition.escape_command.empty() && !path_exists(definition.escape_command, exists)) return false;
    for (const MenuEntry& entry : definition.entries)
        if (!std::holds_alternative<LeaveMenu>(entry.action) && offered(entry, exists)) return true;
    return false;
}

// Steps are read in order: words are copied, answers must be non-empty, and optional flags add two
// words or none.
Result<Argv> build_line(const CommandLine& line, Prompter& prompter) {
    std::vector<std::string> words;
    Argv optional;
    for (const LineStep& step : line.steps) {
        switch (step.kind) {
            case LineStep::Kind::word: words.emplace_back(step.text); break;
            case LineStep::Kind::answer: {
                auto value = prompt_text(prompter, step.text, step.default_value);
                if (!value) return std::move(value).error();
                words.push_back(std::move(*value));
                break;
            }
            case LineStep::Kind::optional_flag: {
                auto value = prompt_text_optional(prompter, step.text, step.default_value);
                if (!value) return std::move(value).error();
                // push_flag_if_set appends to an Argv, so the flag goes to a scratch one and its
                // words are moved into the line.
                Argv flag;
                push_flag_if_set(flag, step.flag, std::move(*value));
                for (auto& w : flag) words.push_back(std::move(w));
                break;
            }
        }
    }
    return with_program_name(std::move(words));
}

// Walks menu `id` until an entry gives a command line (returned) or the operator goes back
// (nothing returned).
Result<std::optional<Argv>> walk(MenuId id, Prompter& prompter, const CommandExists& exists) {
    // `entries` and `labels` are parallel and hold only offered entries; the Back label, when
    // present, is last, so its index equals entries.size().
    const MenuDefinition& definition = menu_definition(id);
    std::vector<const MenuEntry*> entries;
    std::vector<std::string> labels;
    for (const MenuEntry& entry : definition.entries) {
        if (!offered(entry, exists)) continue;
        entries.push_back(&entry);
        labels.emplace_back(entry.label);
    }
    if (definition.back_item) labels.emplace_back(k_back_label);

    while (true) {
        auto pick = prompt_select(prompter, definition.title, labels);
        if (!pick) return std::move(pick).error();
        // Esc or "q" gives the menu's escape command when it has one, otherwise nothing.
        if (!*pick) {
            if (definition.escape_command.empty()) return std::optional<Argv>();
            return std::optional<Argv>(argv_from_words(definition.escape_command));
        }
        if (**pick >= entries.size()) return std::optional<Argv>();  // "<- Back"
        const MenuEntry& entry = *entries[**pick];
        // "Exit" and any other LeaveMenu entry end this level with nothing.
        if (std::holds_alternative<LeaveMenu>(entry.action)) return std::optional<Argv>();

        auto outcome =
            std::visit(Overloaded{
                           [&](const CommandLine& line) -> Result<std::optional<Argv>> {
                               auto argv = build_line(line, prompter);
                               if (!argv) return std::move(argv).error();
                               return std::optional<Argv>(std::move(*argv));
                           },
                           [&](const OpenMenu& open) { return walk(open.menu, prompter, exists); },
                           [&](const GuidedLine& guided) { return guided.build(prompter); },
                           [](const LeaveMenu&) -> Result<std::optional<Argv>> { return std::optional<Argv>(); },
                       },
                       entry.action);
        // An error or a built line ends every level of the recursion at once.
        if (!outcome) return outcome;
        if (*outcome) return outcome;
        // Back from a sub-menu or a guided flow: this menu again.
    }
}

}  // namespace

// The table is built on the first call and lives for the program, so the returned references stay
// valid; at() throws for an id past the table.
const MenuDefinition& menu_definition(MenuId id) {
    static const std::vector<MenuDefinition> definitions = [] {
        std::vector<MenuDefinition> all;
        for (std::size_t i = 0; i < k_menu_count; ++i) all.push_back(make_definition(static_cast<MenuId>(i)));
        return all;
    }();
    return definitions.at(static_cast<std::size_t>(id));
}

// Stops at the first step that is not a word or not a command word; "node blocks 10" gives "node
// blocks".
std::vector<std::string_view> command_path(const CommandLine& line) {
    Words path;
    for (const LineStep& step : line.steps) {
        if (step.kind != LineStep::Kind::word || !command_word(step.text)) break;
        path.push_back(step.text);
    }
    return path;
}

// Public access to the same visibility rule that walk uses.
bool entry_offered(const MenuEntry& entry, const CommandExists& exists) { return offered(entry, exists); }

// The set of space-joined subcommand paths is built once, from the whole tree of
// build_cli_command, and every returned function shares it.
CommandExists grammar_commands() {
    static const std::set<std::string> paths = [] {
        std::set<std::string> found;
        const auto root = build_cli_command();
        std::function<void(const CLI::App&, const std::string&)> collect = [&](const CLI::App& app,
                                                                               const std::string& prefix) {
            for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
                // Skipping "help" skips its own subcommands too, since collect is not called for
                // it.
                if (sub->get_name() == "help") continue;
                // Paths join names with one space, "node" then "node blocks", which the returned
                // function rebuilds the same way.
                const std::string path = prefix.empty() ? sub->get_name() : prefix + " " + sub->get_name();
                found.insert(path);
                collect(*sub, path);
            }
        };
        collect(*root, "");
        return found;
    }();
    // Joins the path with single spaces and looks it up; an empty path joins to an empty string.
    return [](std::span<const std::string_view> path) {
        std::string joined;
        for (std::string_view w : path) {
            if (!joined.empty()) joined += ' ';
            joined += w;
        }
        return paths.contains(joined);
    };
}

// Starts at the top menu; nothing means the operator left without choosing a command.
Result<MenuChoice> walk_menu_tree(Prompter& prompter, const CommandExists& exists) {
    auto chosen = walk(MenuId::top, prompter, exists);
    if (!chosen) return std::move(chosen).error();
    return MenuChoice(std::move(*chosen));
}

}  // namespace vorq
