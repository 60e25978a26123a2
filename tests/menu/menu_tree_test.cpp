// The menu tree walked with scripted answers: every entry's command line (with the whole tree
// offered), where Esc and "<- Back" lead, the guided builders, and the rule that only commands the
// grammar knows are offered, each of them with a line the grammar accepts.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli.hpp"
#include "menu/menu.hpp"
#include "menu/menu_tree.hpp"
#include "scripted_prompter.hpp"

namespace vorq {
namespace {

using namespace vorq::test;

// Makes a scripted reply that chooses the list item whose label is `label`.
Reply pick(std::string label) { return Pick{std::move(label)}; }
// Makes a scripted reply that answers a text prompt with `text`, passed on exactly as given,
// blanks and spaces included.
Reply type(std::string text) { return Type{std::move(text)}; }
// Stands for pressing Esc at a prompt. The tests below show that it goes one level up, or leaves
// the tree at the top.
Reply esc() { return Cancel{}; }

// "vorq" and the words of `text` split at single spaces.
Argv line(std::string_view text) {
    // The program name comes first, as in the lines the walk returns.
    Argv argv{"vorq"};
    std::istringstream words{std::string(text)};
    // `>>` splits at any run of whitespace and drops leading and trailing blanks. Expected lines
    // whose arguments hold spaces, such as "a b" or " edge ", are therefore written out as braced
    // lists rather than through `line`.
    for (std::string w; words >> w;) argv.push_back(w);
    return argv;
}

// A predicate that accepts every command path, so each section and entry of the tree is offered.
bool everything(std::span<const std::string_view>) { return true; }

// The words of a command path joined by single spaces.
template <class Words>
std::string joined_words(const Words& words) {
    // Example: {"node", "status"} gives "node status"; an empty path gives an empty string.
    std::string joined;
    for (const auto& w : words) {
        if (!joined.empty()) joined += ' ';
        joined += w;
    }
    return joined;
}

// With the default predicate the whole tree is offered. Tests that check hiding pass their own
// predicate.
Result<MenuChoice> walk(ScriptedPrompter& prompter, const CommandExists& exists = everything) {
    return walk_menu_tree(prompter, exists);
}

// One walk through the tree: the replies, consumed in order by the scripted prompter, and the
// command line the walk must return.
struct Case {
    std::vector<Reply> script;
    Argv argv;
};

// Every entry of the tree, in tree order.
std::vector<Case> all_entries() {
    // Builds a script that first picks each menu label in `menus`, from the top down, and then
    // appends the replies for the final list or guided prompts.
    const auto in = [](std::vector<std::string> menus, std::vector<Reply> rest) {
        std::vector<Reply> script;
        for (auto& m : menus) script.push_back(pick(std::move(m)));
        for (auto& r : rest) script.push_back(std::move(r));
        return script;
    };
    // Each vector below is the chain of menu labels leading from the top menu to one submenu.
    const std::vector<std::string> quick = {"Health & fast checks"};
    const std::vector<std::string> deploy = {"Stack operations", "Guided deploy"};
    const std::vector<std::string> config = {"Stack operations", "Config"};
    const std::vector<std::string> views = {"Stack operations", "Views & TUI"};
    const std::vector<std::string> node = {"L1 node & pool", "Node"};
    const std::vector<std::string> pool = {"L1 node & pool", "Pool"};
    const std::vector<std::string> mining = {"Mining & wallet", "Mining"};
    const std::vector<std::string> wallet = {"Mining & wallet", "Wallet"};
    const std::vector<std::string> bridge = {"L2 bridge & DAO", "Bridge"};
    const std::vector<std::string> dao = {"L2 bridge & DAO", "DAO"};
    const std::vector<std::string> guided = {"L3 agent, fluxen & QELM", "Guided agent workflow"};
    const std::vector<std::string> agent = {"L3 agent, fluxen & QELM", "Agent"};
    const std::vector<std::string> fluxen = {"L3 agent, fluxen & QELM", "Fluxen"};
    const std::vector<std::string> qelm = {"L3 agent, fluxen & QELM", "QELM"};

    // Besides fixed entries, these cases pin down the defaults of the guided prompts. A blank or
    // all-blank host adds no --host flag. Esc in Guided deploy, or at the vote choice, yields a
    // status line. A blank block count becomes 25, and a blank RPC method with blank params
    // becomes getChainInfo {}. Two Escs in guided mining give the pool profile. For qelm submit,
    // an empty max price becomes 1.0, while a whitespace-only one leaves the flag out.
    return {
        {{pick("Onboarding")}, line("onboard")},
        // Quick status
        {in(quick, {pick("vorq status")}), line("status")},
        {in(quick, {pick("vorq doctor")}), line("doctor")},
        {in(quick, {pick("vorq node status")}), line("node status")},
        {in(quick, {pick("vorq pool stats")}), line("pool stats")},
        {in(quick, {pick("vorq agent status")}), line("agent status")},
        {in(quick, {pick("vorq bridge status")}), line("bridge status")},
        {in(quick, {pick("vorq dao status")}), line("dao status")},
        {in(quick, {pick("vorq fluxen status")}), line("fluxen status")},
        {in(quick, {pick("vorq qelm status")}), line("qelm status")},
        // Stack operations
        {in({"Stack operations", "Service lifecycle"}, {pick("restart"), pick("bridge")}), line("restart bridge")},
        {in({"Stack operations", "Service lifecycle"}, {pick("logs"), pick("all")}), line("logs all")},
        {in({"Stack operations"}, {pick("Version & release info")}), line("version")},
        {in({"Stack operations"}, {pick("Auto update CLI")}), line("update")},
        {in(deploy, {pick("Deploy full server stack"), type("")}), line("deploy server")},
        {in(deploy, {pick("Deploy full server stack"), type("  \t")}), line("deploy server")},
        {in(deploy, {pick("Deploy full server stack"), type(" edge ")}), {"vorq", "deploy", "server", "--host", " edge "}},
        {in(deploy, {pick("Deploy website")}), line("deploy website")},
        {in(deploy, {pick("Refresh running containers")}), line("deploy update")},
        {in(deploy, {pick("Remote container status")}), line("deploy status")},
        {in(deploy, {pick("Open SSH session")}), line("deploy ssh")},
        {in(deploy, {pick("docker system prune")}), line("deploy prune")},
        {in(deploy, {esc()}), line("deploy status")},
        {in(config, {pick("Show config")}), line("config show")},
        {in(config, {pick("Config path")}), line("config path")},
        {in(config, {pick("Validate")}), line("config validate")},
        {in(config, {pick("Init wizard")}), line("config init")},
        {in(config, {pick("Set key/value"), type(""), type("miner.wallet"), type("a b")}),
         {"vorq", "config", "set", "miner.wallet", "a b"}},
        {in(views, {pick("Dashboard in browser")}), line("dashboard")},
        {in(views, {pick("Block explorer TUI")}), line("explorer")},
        {in(views, {pick("Live monitor TUI")}), line("monitor")},
        {in(views, {pick("Deploy status")}), line("deploy status")},
        {in(views, {pick("Deploy server")}), line("deploy server")},
        {in(views, {pick("Deploy website")}), line("deploy website")},
        {in(views, {pick("Deploy update")}), line("deploy update")},
        // L1
        {in(node, {pick("Status")}), line("node status")},
        {in(node, {pick("Peers")}), line("node peers")},
        {in(node, {pick("Last 10 blocks")}), line("node blocks 10")},
        {in(node, {pick("Custom block range"), type("")}), line("node blocks 25")},
        {in(node, {pick("Custom block range"), type("7")}), line("node blocks 7")},
        {in(node, {pick("Block by height/hash"), type(""), type("42")}), line("node block 42")},
        {in(node, {pick("Transaction lookup"), type("ab12")}), line("node tx ab12")},
        {in(node, {pick("Mempool")}), line("node mempool")},
        {in(node, {pick("Sync peers")}), line("node sync")},
        {in(node, {pick("Raw JSON-RPC call"), type(""), type("")}), line("node rpc getChainInfo {}")},
        {in(node, {pick("Raw JSON-RPC call"), type("getBlock"), type("   ")}), line("node rpc getBlock {}")},
        {in(node, {pick("Raw JSON-RPC call"), type("getBlock"), type(" {\"hash\": \"x\"}")}),
         {"vorq", "node", "rpc", "getBlock", " {\"hash\": \"x\"}"}},
        {in(pool, {pick("Stats")}), line("pool stats")},
        {in(pool, {pick("Active miners")}), line("pool miners")},
        {in(pool, {pick("Config")}), line("pool config")},
        {in(pool, {pick("Earnings for current wallet")}), line("pool earnings")},
        {in(pool, {pick("Earnings for custom address"), type("vorq1x")}), line("pool earnings --address vorq1x")},
        // Mining & wallet
        {in(mining, {pick("Start mining (quick default)")}), line("mine start")},
        {in(mining, {pick("Start mining (guided)"), esc(), esc(), type(""), type(" "), type("")}),
         line("mine start --profile pool")},
        {in(mining, {pick("Start mining (guided)"), pick("auto"), pick("dual"), type(""), type(""), type("")}),
         line("mine start --profile dual")},
        {in(mining, {pick("Start mining (guided)"), pick("cuda"), pick("solo"), type("h:1"), type("w"), type("4")}),
         line("mine start --pool h:1 --wallet w --threads 4 --backend cuda --profile solo")},
        {in(mining, {pick("Miner status")}), line("mine status")},
        {in(mining, {pick("CPU benchmark")}), line("mine bench")},
        {in(mining, {pick("GPU benchmark"), pick("gpu"), type(""), type("")}),
         line("mine bench --gpu --backend gpu --secs 5")},
        {in(mining, {pick("GPU benchmark"), esc(), type("64"), type(" ")}), line("mine bench --gpu --work-size 64")},
        {in(mining, {pick("Osmir benchmark"), pick("auto"), type(""), type("9")}), line("mine bench --osmir --secs 9")},
        {in(mining, {pick("Osmir benchmark"), pick("opencl"), type(""), type("")}),
         line("mine bench --osmir --backend opencl --secs 5")},
        {in(mining, {pick("Stop miner")}), line("mine stop")},
        {in(mining, {pick("DCR status")}), line("mine dcr status")},
        {in(mining, {pick("DCR start")}), line("mine dcr start")},
        {in(mining, {pick("DCR stop")}), line("mine dcr stop")},
        {in(wallet, {pick("Current wallet address")}), line("wallet address")},
        {in(wallet, {pick("Current wallet balance")}), line("wallet balance")},
        {in(wallet, {pick("Custom address balance"), type("vorq1y")}), line("wallet balance --address vorq1y")},
        {in(wallet, {pick("Send VORQ"), type("vorq1z"), type("1.5"), type("  ")}),
         line("wallet send --to vorq1z --amount 1.5")},
        {in(wallet, {pick("Send VORQ"), type("vorq1z"), type("2"), type(" for you ")}),
         {"vorq", "wallet", "send", "--to", "vorq1z", "--amount", "2", "--memo", " for you "}},
        {in(wallet, {pick("Generate wallet stub")}), line("wallet new")},
        {in(wallet, {pick("Tithe info")}), line("wallet tithe")},
        // L2
        {in(bridge, {pick("Status")}), line("bridge status")},
        {in(bridge, {pick("Pending")}), line("bridge pending")},
        {in(bridge, {pick("History (last 10)")}), line("bridge history 10")},
        {in(bridge, {pick("History (custom)"), type("")}), line("bridge history 25")},
        {in(bridge, {pick("Get transfer"), type("t-1")}), line("bridge get t-1")},
        {in(bridge, {pick("Chains")}), line("bridge chains")},
        {in(bridge, {pick("Transfer dry-run"), type(""), type(""), type("3"), type("")}),
         line("bridge transfer --from-chain vorq --to-chain base --amount 3 --token VORQ")},
        {in(dao, {pick("Status")}), line("dao status")},
        {in(dao, {pick("Active proposals")}), line("dao proposals")},
        {in(dao, {pick("Proposal detail"), type("p7")}), line("dao proposal p7")},
        {in(dao, {pick("Treasury")}), line("dao treasury")},
        {in(dao, {pick("Params")}), line("dao params")},
        {in(dao, {pick("Vote dry-run"), type("p7"), pick("abstain")}), line("dao vote --proposal-id p7 --vote abstain")},
        {in(dao, {pick("Vote dry-run"), type("p7"), esc()}), line("dao status")},
        // L3
        {in(guided, {pick("Agent status")}), line("agent status")},
        {in(guided, {pick("Ask one question"), type("what is  up?")}), {"vorq", "agent", "ask", "what is  up?"}},
        {in(guided, {pick("RAG query"), type("pools")}), line("agent rag query pools")},
        {in(guided, {pick("Start agent")}), line("agent start")},
        {in(guided, {pick("Restart agent")}), line("agent restart")},
        {in(guided, {pick("Stop agent")}), line("agent stop")},
        {in(guided, {pick("Agent logs")}), line("agent logs")},
        {in(guided, {pick("Agent config")}), line("agent config")},
        {in(guided, {pick("Agent tasks")}), line("agent tasks")},
        {in(guided, {pick("Memory list")}), line("agent memory ls")},
        {in(guided, {pick("Memory flush")}), line("agent memory flush")},
        {in(guided, {pick("Fluxen integration")}), line("agent fluxen")},
        {in(guided, {pick("QELM integration")}), line("agent qelm")},
        {in(guided, {pick("Ventrel bridge status")}), line("agent ventrel")},
        {in(guided, {esc()}), line("agent status")},
        {in(agent, {pick("Status")}), line("agent status")},
        {in(agent, {pick("Chat REPL")}), line("agent chat")},
        {in(agent, {pick("Ask one question"), type("hi there")}), {"vorq", "agent", "ask", "hi there"}},
        {in(agent, {pick("Logs")}), line("agent logs")},
        {in(agent, {pick("Config")}), line("agent config")},
        {in(agent, {pick("Tasks")}), line("agent tasks")},
        {in(agent, {pick("Memory list")}), line("agent memory ls")},
        {in(agent, {pick("Memory flush")}), line("agent memory flush")},
        {in(agent, {pick("RAG reindex")}), line("agent rag index")},
        {in(agent, {pick("RAG query"), type("q")}), line("agent rag query q")},
        {in(agent, {pick("Fluxen integration")}), line("agent fluxen")},
        {in(agent, {pick("QELM integration")}), line("agent qelm")},
        {in(agent, {pick("Ventrel bridge status")}), line("agent ventrel")},
        {in(fluxen, {pick("Status")}), line("fluxen status")},
        {in(fluxen, {pick("Chains")}), line("fluxen chains")},
        {in(fluxen, {pick("Chain detail"), type("c1")}), line("fluxen chain c1")},
        {in(fluxen, {pick("Pending")}), line("fluxen pending")},
        {in(fluxen, {pick("Get message"), type("m1")}), line("fluxen get m1")},
        {in(fluxen, {pick("Stats")}), line("fluxen stats")},
        {in(fluxen, {pick("Validators"), type("c2")}), line("fluxen validators c2")},
        {in(qelm, {pick("Status")}), line("qelm status")},
        {in(qelm, {pick("Jobs")}), line("qelm jobs")},
        {in(qelm, {pick("Job detail"), type("j1")}), line("qelm job j1")},
        {in(qelm, {pick("Workers")}), line("qelm workers")},
        {in(qelm, {pick("Leaderboard")}), line("qelm leaderboard")},
        {in(qelm, {pick("Schedule")}), line("qelm schedule")},
        {in(qelm, {pick("Price"), type("m")}), line("qelm price m")},
        {in(qelm, {pick("Submit job"), type("m"), type("in put"), type("")}),
         {"vorq", "qelm", "submit", "--model", "m", "--input", "in put", "--max-price", "1.0"}},
        {in(qelm, {pick("Submit job"), type("m"), type("i"), type(" ")}),
         line("qelm submit --model m --input i")},
    };
}

TEST(MenuTree, EveryEntryReturnsItsCommandLine) {
    // Each case gets a fresh prompter, so no reply leaks from one walk into the next.
    for (const Case& c : all_entries()) {
        ScriptedPrompter prompter(c.script);
        auto choice = walk(prompter);
        ASSERT_TRUE(choice.ok()) << choice.error().message();
        // An empty optional means the walk ended without a command, as Exit or Esc at the top
        // does, so an entry must never end that way.
        ASSERT_TRUE(choice->has_value()) << testing::PrintToString(c.argv);
        EXPECT_EQ(**choice, c.argv);
        // Fails if the walk stopped before consuming every reply, which catches an entry that asks
        // fewer questions than its script answers.
        EXPECT_TRUE(prompter.script_used_up()) << testing::PrintToString(c.argv);
    }
}

// Every command of the tree is built, so the grammar hides none of them.
TEST(MenuTree, EveryEntryIsOfferedAndBuildsALineTheGrammarAccepts) {
    // Walking with the real grammar's predicate hides any command the grammar lacks. A script that
    // picks a hidden label then fails the walk at the next assertion instead of silently choosing
    // something else.
    const CommandExists grammar = grammar_commands();
    for (const Case& c : all_entries()) {
        ScriptedPrompter prompter(c.script);
        auto choice = walk(prompter, grammar);
        ASSERT_TRUE(choice.ok()) << testing::PrintToString(c.argv) << ": " << choice.error().message();
        ASSERT_TRUE(choice->has_value());
        // The parse result is a variant: `Cli` on success, `ParserExit` otherwise. The exit's text
        // is printed to show why the line was rejected.
        const auto parsed = parse_command_line(**choice);
        EXPECT_TRUE(std::holds_alternative<Cli>(parsed))
            << testing::PrintToString(**choice) << "\n"
            << (std::holds_alternative<ParserExit>(parsed) ? std::get<ParserExit>(parsed).text : "");
    }
}

TEST(MenuTree, OnlyCommandsTheGrammarKnowsAreOffered) {
    // Only these paths exist. Sections with no known command beneath them, such as Onboarding or
    // Mining & wallet, must drop out of the menus.
    const std::set<std::string> known = {"node status", "node", "config", "config show"};
    const CommandExists exists = [&](std::span<const std::string_view> path) {
        return known.contains(joined_words(path));
    };
    // Goes into Node, escapes twice back to the top, then reaches config show through Stack
    // operations.
    ScriptedPrompter prompter({pick("L1 node & pool"), pick("Node"), esc(), esc(), pick("Stack operations"),
                               pick("Config"), pick("Show config")});
    auto choice = walk(prompter, exists);
    ASSERT_TRUE(choice.ok()) << choice.error().message();
    EXPECT_EQ(**choice, line("config show"));
    // The prompter records each question as "select <title> [<items>]". The top menu keeps only
    // the three sections with a known command plus Exit, and each submenu keeps only its known
    // entries plus "<- Back".
    EXPECT_EQ(prompter.asked, (std::vector<std::string>{
                                  "select VORQ operator dashboard [Health & fast checks|Stack operations|L1 node & pool|Exit]",
                                  "select L1 node & pool [Node|<- Back]",
                                  "select Node [Status|<- Back]",
                                  "select L1 node & pool [Node|<- Back]",
                                  "select VORQ operator dashboard [Health & fast checks|Stack operations|L1 node & pool|Exit]",
                                  "select Stack operations [Config|<- Back]",
                                  "select Config [Show config|<- Back]",
                              }));
}

TEST(MenuTree, EscAndBackGoOneLevelUpAndLeaveAtTheTop) {
    // Route: Pool, Back to L1, Esc to the top, then Wallet, Esc to Mining & wallet, Back to the
    // top, and Exit. That is nine prompts, one per reply, so every reply was asked for.
    ScriptedPrompter prompter({pick("L1 node & pool"), pick("Pool"), pick("<- Back"), esc(), pick("Mining & wallet"),
                               pick("Wallet"), esc(), pick("<- Back"), pick("Exit")});
    auto choice = walk(prompter);
    ASSERT_TRUE(choice.ok()) << choice.error().message();
    // Exit ends the walk successfully but with no command.
    EXPECT_FALSE(choice->has_value());
    EXPECT_TRUE(prompter.script_used_up());
    EXPECT_EQ(prompter.asked.size(), 9u);

    // A lone Esc at the top menu also leaves with no command and no error.
    ScriptedPrompter leave({esc()});
    auto none = walk(leave);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

TEST(MenuTree, ServiceLifecycleBackReturnsToStackOperations) {
    // Four ways out of Service lifecycle: Back or Esc at the service list, or picking a verb and
    // then leaving its target list by Back or Esc. Each must land on Stack operations, where the
    // next pick yields "version".
    for (const std::vector<Reply>& away :
         {std::vector<Reply>{pick("<- Back")}, {esc()}, {pick("stop"), pick("<- Back")}, {pick("start"), esc()}}) {
        std::vector<Reply> script = {pick("Stack operations"), pick("Service lifecycle")};
        script.insert(script.end(), away.begin(), away.end());
        script.push_back(pick("Version & release info"));
        ScriptedPrompter prompter(script);
        auto choice = walk(prompter);
        ASSERT_TRUE(choice.ok()) << choice.error().message();
        EXPECT_EQ(**choice, line("version"));
    }
}

TEST(MenuTree, ListsStartUnhighlightedAndCancellableWithBackItemsOnlyInSections) {
    // Three prompts: the top menu, Stack operations, and the Guided deploy list, whose pick ends
    // the walk.
    ScriptedPrompter prompter({pick("Stack operations"), pick("Guided deploy"), pick("Deploy website")});
    ASSERT_TRUE(walk(prompter).ok());
    ASSERT_EQ(prompter.asked.size(), 3u);
    // The top menu ends with Onboarding and Exit, and has no Back item.
    EXPECT_TRUE(prompter.asked[0].ends_with("|Onboarding|Exit]"));
    // A section list ends with "<- Back".
    EXPECT_TRUE(prompter.asked[1].ends_with("|Auto update CLI|<- Back]"));
    EXPECT_TRUE(prompter.asked[2].ends_with("|docker system prune]"));  // no way back but Esc
    // No recorded question may end in the markers "first" or "no-cancel". The test name ties these
    // to lists that start highlighted or cannot be cancelled.
    for (const auto& asked : prompter.asked) EXPECT_FALSE(asked.ends_with("first") || asked.ends_with("no-cancel"));
}

TEST(MenuTree, BenchmarkBackendLists) {
    // Index 3 is the backend list: indices 0 to 2 are the top menu, Mining & wallet and Mining.
    ScriptedPrompter gpu({pick("Mining & wallet"), pick("Mining"), pick("GPU benchmark"), pick("auto"), type(""),
                          type("")});
    ASSERT_TRUE(walk(gpu).ok());
    // The GPU benchmark offers a plain "gpu" backend.
    EXPECT_EQ(gpu.asked[3], "select GPU backend [auto|gpu|metal|opencl|cuda]");
    ScriptedPrompter osmir({pick("Mining & wallet"), pick("Mining"), pick("Osmir benchmark"), pick("cuda"), type(""),
                            type("")});
    ASSERT_TRUE(walk(osmir).ok());
    // The Osmir benchmark's list lacks "gpu".
    EXPECT_EQ(osmir.asked[3], "select GPU backend [auto|metal|opencl|cuda]");
    // Text prompts are recorded as "text <label> (<default>)". Index 5 is the second text prompt
    // after the backend list, the duration, whose default is 5.
    EXPECT_EQ(osmir.asked[5], "text Duration seconds (blank = 5) (5)");
}

TEST(MenuTree, APromptErrorEndsThePass) {
    // The script ends just before the Transaction ID prompt is answered.
    ScriptedPrompter prompter({pick("L1 node & pool"), pick("Node"), pick("Transaction lookup")});
    auto choice = walk(prompter);
    // The prompter's failure comes back as an error from the walk rather than being taken as Esc
    // or Exit.
    ASSERT_FALSE(choice.ok());
    EXPECT_EQ(choice.error().message(), "script ended at text Transaction ID");
}

TEST(MenuBuilders, FlagsAndProgramName) {
    Argv argv = with_program_name({"mine", "start"});
    // A whitespace-only or empty value adds no flag. A value with content, such as " 4 ", is
    // pushed untrimmed.
    push_flag_if_set(argv, "--pool", " \t ");
    push_flag_if_set(argv, "--wallet", "");
    push_flag_if_set(argv, "--threads", " 4 ");
    // No backend adds nothing; a given one adds --backend and its name.
    push_backend_flag(argv, std::nullopt);
    push_backend_flag(argv, "cpu");
    EXPECT_EQ(argv, (Argv{"vorq", "mine", "start", "--threads", " 4 ", "--backend", "cpu"}));
    const std::string_view words[] = {"node", "status"};
    // Turns command words into a full line with the program name in front.
    EXPECT_EQ(argv_from_words(words), line("node status"));
}

TEST(MenuTree, CommandPathOfAFixedLineStopsAtNumbersAndOptions) {
    // `command_path` reads a fixed line's steps from the front and keeps the leading words that
    // name the command.
    const auto path_of = [](std::vector<LineStep> steps) {
        return joined_words(command_path(CommandLine{std::move(steps)}));
    };
    using K = LineStep::Kind;
    // The count "10" is an argument, so the path stops before it.
    EXPECT_EQ(path_of({{K::word, "node"}, {K::word, "blocks"}, {K::word, "10"}}), "node blocks");
    // An option such as "--address" ends the path.
    EXPECT_EQ(path_of({{K::word, "pool"}, {K::word, "earnings"}, {K::word, "--address"}}), "pool earnings");
    // A hyphen inside a word does not end the path; only a leading "--" does, as the line above
    // shows.
    EXPECT_EQ(path_of({{K::word, "bright-fold"}, {K::word, "status"}}), "bright-fold status");
    // An answer step, filled in by a prompt at walk time, ends the path, so only "agent" is kept.
    EXPECT_EQ(path_of({{K::word, "agent"}, {K::answer, "Question"}}), "agent");
}

}  // namespace
}  // namespace vorq
