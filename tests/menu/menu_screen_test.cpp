// The operator menu of the built vorq on a pseudo-terminal: the frame, the lists and questions,
// every branch reaching its command (the command's effect seen by the fake node, the recording
// programs or the files), the Enter prompt between commands, failed and rejected command lines,
// and the terminal given back on every way out.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>

#include "fake_node.hpp"
#include "menu_screen.hpp"
#include "vorq/address.hpp"

namespace vorq::test {
namespace {

// Methods of every request the fake node has received so far, in arrival order; tests compare
// whole sequences or the last entry.
std::vector<std::string> methods_of(const FakeNode& node) {
    std::vector<std::string> methods;
    for (const auto& r : node.requests()) methods.push_back(r.method);
    return methods;
}

// Parses without exceptions, so a malformed line gives a discarded value that is not an object.
// The result is null json whenever the line lacks a params member.
nlohmann::json params_of(const FakeNode::Request& request) {
    const auto line = nlohmann::json::parse(request.line, nullptr, false);
    return line.is_object() && line.contains("params") ? line["params"] : nlohmann::json();
}

// Runs the built vorq on a pseudo-terminal, with a home whose settings point at a fake node and a
// FakeBin directory of recording programs.
class MenuScreen : public testing::Test {
protected:
    // The node answers chain height 7 and three known peers. The settings put the node and pool
    // ports on the fake node and the agent on a closed port.
    void SetUp() override {
        node.on("getChainInfo", nlohmann::json{{"chain_height", 7}, {"tip_hash", "ab"}});
        node.on("getNodeInfo", nlohmann::json{{"known_peers", 3}});
        settings = loopback_settings(node.port(), closed);
    }

    // Settings are written here, so tests change `settings` before calling it. The FakeBin
    // directory goes first on PATH so the menu runs the recording programs. It returns only once
    // the top list is shown.
    void start(std::vector<std::string> args = {}, PtyOptions options = {}) {
        write_settings(home, settings);
        options.args = std::move(args);
        options.cwd = work.str();
        options.path_prefix = {bin.dir()};
        screen = PtyScreen::start_vorq(home, std::move(options));
        ASSERT_TRUE(screen->wait_for_text("? VORQ operator dashboard \u203a")) << screen->screen_text();
    }

    // Runs the command of the list steps as the session's `nth` command and comes back to the menu.
    void run(std::vector<std::pair<std::string, std::string>> steps, std::size_t nth) {
        ASSERT_TRUE(choose_path(*screen, std::move(steps)));
        ASSERT_TRUE(return_to_menu(*screen, nth));
    }

    // Esc at the top list ends the program, which must exit normally with code 0 and give the
    // terminal back.
    void leave_and_expect_restored() {
        screen->send(keys::escape);
        const auto end = screen->wait_exit();
        ASSERT_TRUE(end);
        EXPECT_TRUE(end->exited);
        EXPECT_EQ(end->code, 0) << screen->history_text();
        expect_restored();
    }

    // Checks that the terminal modes are back, the cursor is shown and the alternate-screen check
    // is false.
    void expect_restored() const {
        EXPECT_TRUE(screen->modes_restored());
        EXPECT_TRUE(screen->cursor_visible());
        EXPECT_FALSE(screen->alternate_screen_entered());
    }

    // Counts one method among every request the node has received since the fixture started.
    std::size_t requests_for(std::string_view method) const {
        const auto methods = methods_of(node);
        return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), method));
    }

    TempDir home;
    TempDir work;
    FakeNode node;
    FakeBin bin;
    std::uint16_t closed = closed_port();
    Config settings;
    // Created by start or by PtyScreen::start_vorq in the tests that build their own options.
    std::unique_ptr<PtyScreen> screen;
};

// The first screen shows the splash, the key hint, the legend and the top items, with nothing
// highlighted, the cursor hidden and the terminal raw.
TEST_F(MenuScreen, FirstDisplayShowsTheSplashHintLegendAndTheTopMenu) {
    start();
    const std::string shown = screen->history_text();
    EXPECT_NE(shown.find("V3 mainnet launch"), std::string::npos);
    EXPECT_NE(shown.find("  \u25c9 Arrow keys navigate, Enter runs, Esc leaves the current menu."), std::string::npos);
    EXPECT_NE(shown.find("  Health           doctor, status, node, pool, agent"), std::string::npos);
    EXPECT_NE(shown.find("  L3               agent, fluxen, qelm orchestration"), std::string::npos);
    for (const char* item : {"  Health & fast checks", "  L1 node & pool", "  Onboarding", "  Exit"})
        EXPECT_TRUE(screen->shows(item)) << item;
    EXPECT_EQ(highlighted(*screen, k_marker), "");  // nothing highlighted at first
    EXPECT_FALSE(screen->cursor_visible());
    EXPECT_FALSE(screen->modes_restored());  // raw while the list waits

    EXPECT_EQ(screen->style_of("\u25c9 Arrow")->fg, 6);  // cyan glyph
    // The first Down highlights the first item, and both the marker and the label take the hint
    // glyph's colour.
    screen->send(keys::down);
    ASSERT_TRUE(screen->wait_for_text("\u276f Health & fast checks"));
    EXPECT_EQ(screen->style_of("\u276f Health")->fg, 6);
    EXPECT_EQ(screen->style_of("Health & fast checks")->fg, 6);

    // Choosing Exit ends with code 0; the cursor was hidden during the session and is visible
    // again at the end.
    ASSERT_TRUE(choose(*screen, "VORQ operator dashboard", "Exit"));
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
    EXPECT_EQ(screen->style_of("\u2714 VORQ")->fg, 2);  // the summary line stays
    EXPECT_TRUE(screen->cursor_was_hidden());
    expect_restored();
}

// Each key runs in a fresh process: from a submenu it goes one level up, and at the top it leaves
// with code 0.
TEST_F(MenuScreen, EscAndQLeaveAtTheTopAndGoOneLevelUpElsewhere) {
    for (const std::string_view key : {keys::escape, std::string_view("q")}) {
        start();
        ASSERT_TRUE(choose_path(*screen, {{"VORQ operator dashboard", "L1 node & pool"}, {"L1 node & pool", "Node"}}));
        ASSERT_TRUE(screen->wait_for_text("? Node \u203a"));
        screen->send(key);  // back to "L1 node & pool"
        ASSERT_TRUE(screen->wait_for_text("? L1 node & pool \u203a"));
        EXPECT_FALSE(screen->shows("? Node \u203a"));  // a cancelled list leaves nothing
        screen->send(key);  // back to the top
        ASSERT_TRUE(screen->wait_for_text("? VORQ operator dashboard \u203a"));
        EXPECT_EQ(screen->count("Arrow keys navigate"), 1u);  // the frame is not drawn again
        screen->send(key);  // leaves
        const auto end = screen->wait_exit();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->code, 0);
        expect_restored();
    }
}

// Quick status commands run one at a time, each followed by the Enter prompt, and the menu comes
// back after Enter.
TEST_F(MenuScreen, QuickStatusReachesItsCommandsWithTheEnterPromptBetween) {
    start();
    run({{"VORQ operator dashboard", "Health & fast checks"}, {"Quick status", "vorq status"}}, 1);
    EXPECT_GE(requests_for("getChainInfo"), 2u);  // core and edge
    // The menu comes back with the header, not the splash, after an empty line.
    EXPECT_EQ(screen->count("V3 mainnet launch"), 1u);
    // The Enter key's own line feed, the empty line, then the header with its leading empty line.
    EXPECT_NE(screen->history_text().find(std::string(k_enter_prompt) + "\n\n\n  VORQ operator dashboard\n  \u2500"),
              std::string::npos)
        << screen->history_text();

    // node status asks for the node info exactly once.
    const std::size_t before = requests_for("getNodeInfo");
    run({{"VORQ operator dashboard", "Health & fast checks"}, {"Quick status", "vorq node status"}}, 2);
    EXPECT_EQ(requests_for("getNodeInfo"), before + 1);

    // Not `run`: the test waits for the third prompt itself so it can type before pressing Enter.
    ASSERT_TRUE(choose_path(*screen, {{"VORQ operator dashboard", "Health & fast checks"}, {"Quick status", "vorq pool stats"}}));
    ASSERT_TRUE(screen->wait_for_count(k_enter_prompt, 3));
    EXPECT_EQ(requests_for("getMempoolInfo"), 1u);
    // Text typed at the Enter prompt is dropped along with the Enter; no "Unknown" appears
    // afterwards, so it never ran as input.
    screen->send("typed before Enter");
    screen->send(keys::enter);
    ASSERT_TRUE(screen->wait_for_text("? VORQ operator dashboard \u203a"));
    EXPECT_EQ(screen->count("Unknown"), 0u);
    leave_and_expect_restored();
}

// Every item of the Node list reaches its node method. `nth` counts commands, so return_to_menu
// waits for the right number of prompts.
TEST_F(MenuScreen, NodeMenuReachesEveryNodeCommand) {
    node.on("getBlockByHeight", nlohmann::json{{"height", 5}, {"hash_hex", "cd"}, {"tx_count", 1}});
    start();
    const std::pair<std::string, std::string> l1 = {"VORQ operator dashboard", "L1 node & pool"};
    const std::pair<std::string, std::string> node_menu = {"L1 node & pool", "Node"};
    std::size_t nth = 0;
    const auto entry = [&](const std::string& label) {
        return std::vector<std::pair<std::string, std::string>>{l1, node_menu, {"Node", label}};
    };

    run(entry("Status"), ++nth);
    // This is the first command of the session, so the whole history is exactly these two calls.
    EXPECT_EQ(methods_of(node), (std::vector<std::string>{"getChainInfo", "getNodeInfo"}));
    run(entry("Peers"), ++nth);
    EXPECT_EQ(methods_of(node).back(), "getPeerInfo");
    run(entry("Last 10 blocks"), ++nth);
    EXPECT_EQ(requests_for("getBlockByHeight"), 8u);  // heights 7 down to 0

    ASSERT_TRUE(choose_path(*screen, entry("Custom block range")));
    // The question shows its default, 25.
    ASSERT_TRUE(screen->wait_for_text("? How many recent blocks? (25) \u203a"));
    ASSERT_TRUE(answer(*screen, "How many recent blocks?", "2"));
    ASSERT_TRUE(return_to_menu(*screen, ++nth));
    // Answering 2 adds exactly two block requests: 8 + 2 = 10.
    EXPECT_EQ(requests_for("getBlockByHeight"), 10u);

    ASSERT_TRUE(choose_path(*screen, entry("Block by height/hash")));
    ASSERT_TRUE(answer(*screen, "Block height or hash", "5"));
    ASSERT_TRUE(return_to_menu(*screen, ++nth));
    // The answer 5 reaches the node as a numeric height parameter.
    EXPECT_EQ(params_of(node.requests().back()), (nlohmann::json{{"height", 5}}));

    ASSERT_TRUE(choose_path(*screen, entry("Transaction lookup")));
    ASSERT_TRUE(answer(*screen, "Transaction ID", "ab12"));
    ASSERT_TRUE(return_to_menu(*screen, ++nth));
    EXPECT_EQ(requests_for("getTransaction"), 1u);

    run(entry("Mempool"), ++nth);
    EXPECT_EQ(methods_of(node).back(), "getMempoolInfo");
    run(entry("Sync peers"), ++nth);
    EXPECT_EQ(methods_of(node).back(), "sync_peers");

    ASSERT_TRUE(choose_path(*screen, entry("Raw JSON-RPC call")));
    // A blank method falls back to getChainInfo, and whitespace-only params become an empty
    // object, as checked below.
    ASSERT_TRUE(answer(*screen, "RPC method", ""));
    ASSERT_TRUE(answer(*screen, "Params JSON (blank = {})", "  "));
    ASSERT_TRUE(return_to_menu(*screen, ++nth));
    EXPECT_EQ(methods_of(node).back(), "getChainInfo");
    EXPECT_EQ(params_of(node.requests().back()), nlohmann::json::object());
    leave_and_expect_restored();
}

// Runs each Pool item; the checks read either the node's requests or the report titles in the
// history.
TEST_F(MenuScreen, PoolMenuReachesEveryPoolCommand) {
    start();
    const auto entry = [](const std::string& label) {
        return std::vector<std::pair<std::string, std::string>>{
            {"VORQ operator dashboard", "L1 node & pool"}, {"L1 node & pool", "Pool"}, {"Pool", label}};
    };
    run(entry("Stats"), 1);
    EXPECT_EQ(requests_for("getMempoolInfo"), 1u);
    run(entry("Active miners"), 2);
    EXPECT_NE(screen->history_text().find("  Active Workers"), std::string::npos);
    run(entry("Config"), 3);
    EXPECT_NE(screen->history_text().find("  Pool Config"), std::string::npos);
    run(entry("Earnings for current wallet"), 4);
    EXPECT_EQ(requests_for("get_miner_stats"), 0u);  // no wallet configured

    ASSERT_TRUE(choose_path(*screen, entry("Earnings for custom address")));
    ASSERT_TRUE(answer(*screen, "Wallet address", "vorq1someone"));
    ASSERT_TRUE(return_to_menu(*screen, 5));
    ASSERT_EQ(requests_for("get_miner_stats"), 1u);
    // The typed address appears in the JSON-RPC line sent for the miner stats.
    EXPECT_NE(node.requests().back().line.find("vorq1someone"), std::string::npos);
    leave_and_expect_restored();
}

// Every Mining item runs vorq-miner or pkill from FakeBin, and the test reads the arguments and
// environment of each recorded call.
TEST_F(MenuScreen, MiningMenuDrivesTheMinerProgram) {
    // A wallet derived from a public key, set before start so the settings file carries it.
    const std::string wallet = address_from_public_key(Ed25519PublicKey{});
    settings.miner.wallet = wallet;
    bin.add("vorq-miner", 0, "miner ran\n");
    bin.add("pkill", 1);
    start();
    const auto entry = [](const std::string& label) {
        return std::vector<std::pair<std::string, std::string>>{
            {"VORQ operator dashboard", "Mining & wallet"}, {"Mining & wallet", "Mining"}, {"Mining", label}};
    };
    std::size_t nth = 0;

    run(entry("Start mining (quick default)"), ++nth);
    ASSERT_EQ(bin.calls("vorq-miner").size(), 1u);
    // The quick start passes the configured wallet as VORQ_MINER_ID.
    EXPECT_EQ(bin.calls("vorq-miner")[0].env.at("VORQ_MINER_ID"), wallet);

    ASSERT_TRUE(choose_path(*screen, entry("Start mining (guided)")));
    ASSERT_TRUE(choose(*screen, "Mining backend", "cpu"));
    ASSERT_TRUE(choose(*screen, "Mining profile", "solo"));
    // The guided answers turn into environment variables: pool address, profile and thread count.
    ASSERT_TRUE(answer(*screen, "Pool host:port (blank = config)", "127.0.0.1:9"));
    ASSERT_TRUE(answer(*screen, "Wallet override (blank = config)", ""));
    ASSERT_TRUE(answer(*screen, "Threads (blank = auto)", "2"));
    ASSERT_TRUE(return_to_menu(*screen, ++nth));
    ASSERT_EQ(bin.calls("vorq-miner").size(), 2u);
    const auto guided = bin.calls("vorq-miner")[1].env;
    EXPECT_EQ(guided.at("VORQ_POOL_ADDR"), "127.0.0.1:9");
    EXPECT_EQ(guided.at("VORQ_PROFILE"), "solo");
    EXPECT_EQ(guided.at("VORQ_THREADS"), "2");

    run(entry("Miner status"), ++nth);
    run(entry("CPU benchmark"), ++nth);
    EXPECT_EQ(bin.calls("vorq-miner").back().args, (std::vector<std::string>{"--bench"}));

    ASSERT_TRUE(choose_path(*screen, entry("GPU benchmark")));
    ASSERT_TRUE(choose(*screen, "GPU backend", "opencl"));
    ASSERT_TRUE(answer(*screen, "Work size (blank = default)", "64"));
    // A blank duration becomes VORQ_BENCH_SECS 5.
    ASSERT_TRUE(answer(*screen, "Duration seconds (blank = 5)", ""));
    ASSERT_TRUE(return_to_menu(*screen, ++nth));
    EXPECT_EQ(bin.calls("vorq-miner").back().args, (std::vector<std::string>{"--gpu-bench"}));
    EXPECT_EQ(bin.calls("vorq-miner").back().env.at("VORQ_BENCH_SECS"), "5");

    ASSERT_TRUE(choose_path(*screen, entry("Osmir benchmark")));
    ASSERT_TRUE(screen->wait_for_text("? GPU backend \u203a"));
    // The Osmir backend list offers no gpu item; Esc leaves it without a backend, and the
    // questions go on.
    EXPECT_FALSE(screen->shows("  gpu"));
    screen->send(keys::escape);  // no backend
    ASSERT_TRUE(answer(*screen, "Work size (blank = default)", ""));
    ASSERT_TRUE(answer(*screen, "Duration seconds (blank = 5)", "1"));
    ASSERT_TRUE(return_to_menu(*screen, ++nth));
    EXPECT_EQ(bin.calls("vorq-miner").back().args, (std::vector<std::string>{"--osmir-bench"}));
    EXPECT_EQ(bin.calls("vorq-miner").back().env.at("VORQ_BENCH_SECS"), "1");

    run(entry("Stop miner"), ++nth);
    ASSERT_EQ(bin.calls("pkill").size(), 1u);
    // Stop miner runs pkill with -f vorq-miner.
    EXPECT_EQ(bin.calls("pkill")[0].args, (std::vector<std::string>{"-f", "vorq-miner"}));
    run(entry("DCR status"), ++nth);
    run(entry("DCR start"), ++nth);
    EXPECT_EQ(bin.calls("vorq-miner").back().env.at("VORQ_DCR_ONLY"), "1");
    run(entry("DCR stop"), ++nth);
    EXPECT_EQ(bin.calls("pkill").size(), 2u);
    // Six miner runs: quick, guided, the three benchmarks and DCR start. Neither Miner status nor
    // DCR status ran it.
    EXPECT_EQ(bin.calls("vorq-miner").size(), 6u);
    leave_and_expect_restored();
}

// Runs every Wallet item: the address, both balances, a send, the stub file and the tithe report.
TEST_F(MenuScreen, WalletMenuReachesEveryWalletCommand) {
    settings.miner.wallet = address_from_public_key(Ed25519PublicKey{});
    start();
    const auto entry = [](const std::string& label) {
        return std::vector<std::pair<std::string, std::string>>{
            {"VORQ operator dashboard", "Mining & wallet"}, {"Mining & wallet", "Wallet"}, {"Wallet", label}};
    };
    run(entry("Current wallet address"), 1);
    EXPECT_NE(screen->history_text().find("  Address          " + settings.miner.wallet), std::string::npos);
    run(entry("Current wallet balance"), 2);
    EXPECT_EQ(requests_for("getBalance"), 1u);

    ASSERT_TRUE(choose_path(*screen, entry("Custom address balance")));
    ASSERT_TRUE(answer(*screen, "Address", "vorq1other"));
    ASSERT_TRUE(return_to_menu(*screen, 3));
    EXPECT_NE(node.requests().back().line.find("vorq1other"), std::string::npos);

    ASSERT_TRUE(choose_path(*screen, entry("Send VORQ")));
    ASSERT_TRUE(answer(*screen, "Recipient address", "vorq1to"));
    ASSERT_TRUE(answer(*screen, "Amount in VORQ", "1.5"));
    // The memo keeps its leading and trailing spaces in the transaction request.
    ASSERT_TRUE(answer(*screen, "Memo (optional)", " thanks a lot "));
    ASSERT_TRUE(return_to_menu(*screen, 4));
    ASSERT_EQ(node.requests().back().method, "submitTransaction");
    EXPECT_NE(node.requests().back().line.find(" thanks a lot "), std::string::npos);

    run(entry("Generate wallet stub"), 5);
    struct stat st {};
    // The stub is written to the working directory given at start, readable and writable by its
    // owner only (mode 0600).
    ASSERT_EQ(::stat((work.path() / "vorq-wallet.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    run(entry("Tithe info"), 6);
    EXPECT_NE(screen->history_text().find("Tithe Wallets"), std::string::npos);
    leave_and_expect_restored();
}

// Starts with --config naming another file whose agent model differs, then runs the Config items.
TEST_F(MenuScreen, ConfigMenuUsesTheConfigFileOfTheCommandLine) {
    TempDir other;
    Config custom = settings;
    custom.agent.model = "other-model-7";
    auto text = config_to_toml(custom);
    ASSERT_TRUE(text.ok());
    const std::string other_file = other.write("other.toml", *text).string();
    start({"--config", other_file, "menu"});
    const auto entry = [](const std::string& label) {
        return std::vector<std::pair<std::string, std::string>>{
            {"VORQ operator dashboard", "Stack operations"}, {"Stack operations", "Config"}, {"Config", label}};
    };
    run(entry("Show config"), 1);
    // Show config prints the model from the --config file.
    EXPECT_NE(screen->history_text().find("model = \"other-model-7\""), std::string::npos);
    run(entry("Config path"), 2);
    EXPECT_NE(screen->history_text().find(home.str() + "/.vorq/vorq.toml"), std::string::npos);
    run(entry("Validate"), 3);
    EXPECT_NE(screen->history_text().find("Config Validation"), std::string::npos);

    ASSERT_TRUE(choose_path(*screen, entry("Set key/value")));
    ASSERT_TRUE(answer(*screen, "Config key", "miner.backend"));
    ASSERT_TRUE(answer(*screen, "Config value", "opencl"));
    ASSERT_TRUE(return_to_menu(*screen, 4));
    // Set key/value rewrote the settings file in home with the new backend.
    EXPECT_NE(home.read(".vorq/vorq.toml").find("backend = \"opencl\""), std::string::npos);

    // A failing command: one error line with the outermost message, an empty line, the prompt.
    ASSERT_TRUE(choose_path(*screen, entry("Set key/value")));
    ASSERT_TRUE(answer(*screen, "Config key", "nosuch"));
    ASSERT_TRUE(answer(*screen, "Config value", "1"));
    ASSERT_TRUE(screen->wait_for_count(k_enter_prompt, 5));
    const std::string shown = screen->history_text();
    // The error line lists the valid keys from node.rpc_host through topology.edge.vpn_ip,
    // followed by an empty line and the ↩ prompt.
    EXPECT_NE(shown.find("  \u2717 Unknown config key: nosuch. Valid keys: node.rpc_host, "), std::string::npos);
    EXPECT_NE(shown.find("topology.edge.vpn_ip\n\n  \u21a9 " + std::string(k_enter_prompt)), std::string::npos) << shown;
    EXPECT_EQ(screen->style_of("\u2717 Unknown")->fg, 1);
    screen->send(keys::enter);
    ASSERT_TRUE(screen->wait_for_text("? VORQ operator dashboard \u203a"));
    leave_and_expect_restored();
}

// Runs the browser dashboard, the version report and the onboarding wizard, each as a menu
// command.
TEST_F(MenuScreen, DashboardVersionAndOnboardingFromTheMenu) {
    bin.add("xdg-open");
    start();
    run({{"VORQ operator dashboard", "Stack operations"}, {"Stack operations", "Views & TUI"},
         {"Views & TUI", "Dashboard in browser"}},
        1);
    // The opener runs on by itself; its record (a folder, then the words in it) may come a little
    // after the command's end.
    ASSERT_TRUE(screen->wait_for([&] {
        const auto calls = bin.calls("xdg-open");
        return calls.size() == 1 && !calls[0].args.empty();
    }));
    // The opener got the local dashboard URL as its only argument.
    EXPECT_EQ(bin.calls("xdg-open")[0].args, (std::vector<std::string>{"http://127.0.0.1:3000"}));
    run({{"VORQ operator dashboard", "Stack operations"}, {"Stack operations", "Version & release info"}}, 2);
    EXPECT_NE(screen->history_text().find("3.0.0"), std::string::npos);

    // The wizard runs as a command: its prompt failing at the end of input is that command's error.
    const std::string settings_before = home.read(".vorq/vorq.toml");
    ASSERT_TRUE(choose(*screen, "VORQ operator dashboard", "Onboarding"));
    ASSERT_TRUE(screen->wait_for_text("    Topology preset:"));
    // Ctrl+D at the wizard's prompt ends the input; the wizard fails as the third command and the
    // menu returns.
    screen->send(keys::ctrl_d);
    ASSERT_TRUE(return_to_menu(*screen, 3));
    EXPECT_NE(screen->history_text().find("\n  Custom\n  \u2717 Cannot read from the terminal\n"), std::string::npos)
        << screen->history_text();
    // The failed wizard left the settings file byte for byte unchanged.
    EXPECT_EQ(home.read(".vorq/vorq.toml"), settings_before);
    leave_and_expect_restored();
}

// Both full-screen views open from the Views list, return to the menu through the Enter prompt and
// leave the alternate screen.
TEST_F(MenuScreen, TheFullScreenViewsFromTheMenu) {
    start();
    // Walks to `label` in "Views & TUI" and runs it. The view takes the alternate screen at once,
    // so the list's summary line is not waited for.
    const auto open_view = [&](const std::string& label) -> testing::AssertionResult {
        auto path = choose_path(*screen, {{"VORQ operator dashboard", "Stack operations"}, {"Stack operations", "Views & TUI"}});
        if (!path) return path;
        if (!screen->wait_for_text("? Views & TUI \u203a")) return testing::AssertionFailure() << screen->screen_text();
        // Presses Down at most ten times, each time waiting for the highlight to move, until the
        // label is highlighted.
        for (int step = 0; step < 10 && highlighted(*screen, k_marker) != label; ++step) {
            const std::string before = highlighted(*screen, k_marker);
            screen->send(keys::down);
            if (!screen->wait_for([&] { return highlighted(*screen, k_marker) != before; }))
                return testing::AssertionFailure() << screen->screen_text();
        }
        screen->send(keys::enter);
        return testing::AssertionSuccess();
    };

    ASSERT_TRUE(open_view("Block explorer TUI"));
    ASSERT_TRUE(screen->wait_for_text("Height: 0")) << screen->screen_text();  // the fake node has no `height`
    EXPECT_TRUE(screen->alternate_screen());
    // q ends the explorer view, and the session's first Enter prompt follows.
    screen->send("q");
    ASSERT_TRUE(return_to_menu(*screen, 1));
    EXPECT_FALSE(screen->alternate_screen());

    ASSERT_TRUE(open_view("Live monitor TUI"));
    ASSERT_TRUE(screen->wait_for_text("tick #1")) << screen->screen_text();
    EXPECT_TRUE(screen->shows("online  height=7"));
    // Ctrl+C ends only the monitor view; the menu comes back after the second prompt.
    screen->send(keys::ctrl_c);
    ASSERT_TRUE(return_to_menu(*screen, 2));
    // Both views ended as successful commands: no error line before the Enter prompts.
    EXPECT_EQ(screen->history_text().find("\u2717"), std::string::npos) << screen->history_text();
    EXPECT_NE(screen->history_text().find("\u2714 Views & TUI \u00b7 Live monitor TUI"), std::string::npos);
    screen->send(keys::escape);
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
    // After Esc at the top, the terminal is given back on the primary screen.
    EXPECT_TRUE(screen->modes_restored());
    EXPECT_TRUE(screen->cursor_visible());
    EXPECT_FALSE(screen->alternate_screen());
}

// The report: the parser's whole rendering as the message, the value check's own error as its cause.
TEST_F(MenuScreen, ALineTheGrammarRejectsEndsTheProgram) {
    // "ten" and "-5" are both rejected as invalid digits, and the 23-digit number is too large for
    // the count type.
    const std::pair<std::string, std::string> cases[] = {
        {"ten", "invalid digit found in string"},
        {"-5", "invalid digit found in string"},
        {"99999999999999999999999", "number too large to fit in target type"},
    };
    for (const auto& [typed, cause] : cases) {
        SCOPED_TRACE(typed);
        start();
        ASSERT_TRUE(choose_path(*screen, {{"VORQ operator dashboard", "L1 node & pool"}, {"L1 node & pool", "Node"},
                                          {"Node", "Custom block range"}}));
        ASSERT_TRUE(answer(*screen, "How many recent blocks?", typed));
        // The program ends with code 1 instead of returning to the menu, with no Enter prompt and
        // no node request.
        const auto end = screen->wait_exit();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->code, 1);
        const std::string shown = screen->history_text();
        EXPECT_NE(shown.find("\nError: error: N: " + cause +
                             "\n\nUsage: vorq node blocks [OPTIONS] [N] [TARGET]\n\n"
                             "For more information, try '--help'.\n\nCaused by:\n    " + cause),
                  std::string::npos)
            << shown;
        EXPECT_EQ(shown.find(std::string(k_enter_prompt)), std::string::npos);
        EXPECT_TRUE(node.requests().empty());
        expect_restored();
    }
}

// A typed --help becomes a word of the config command line and ends the program with code 1, the
// command's help standing as the error.
TEST_F(MenuScreen, AHelpRequestAmongTheWordsEndsTheProgramWithTheHelpText) {
    start();
    ASSERT_TRUE(choose_path(*screen, {{"VORQ operator dashboard", "Stack operations"}, {"Stack operations", "Config"},
                                      {"Config", "Set key/value"}}));
    ASSERT_TRUE(answer(*screen, "Config key", "--help"));
    ASSERT_TRUE(answer(*screen, "Config value", "x"));
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 1);
    EXPECT_NE(screen->history_text().find("Error: Set a config value"), std::string::npos) << screen->history_text();
    expect_restored();
}

TEST_F(MenuScreen, UnreadableSettingsStillOpenTheMenuAndFailEachCommand) {
    start();
    // The settings file breaks after the menu has opened; the menu stays up, and the next command
    // fails.
    home.write(".vorq/vorq.toml", "[node\n");
    ASSERT_TRUE(choose_path(*screen, {{"VORQ operator dashboard", "Stack operations"}, {"Stack operations", "Version & release info"}}));
    ASSERT_TRUE(return_to_menu(*screen, 1));
    // The failure names the settings path, followed by an empty line and the Enter prompt.
    EXPECT_NE(screen->history_text().find("  \u2717 Invalid config: " + home.str() + "/.vorq/vorq.toml\n\n  \u21a9"),
              std::string::npos)
        << screen->history_text();
    leave_and_expect_restored();
}

// Ctrl+D at the Enter prompt returns to the menu just as Enter does.
TEST_F(MenuScreen, EndOfInputAtTheEnterPromptCountsAsEnter) {
    start();
    ASSERT_TRUE(choose_path(*screen, {{"VORQ operator dashboard", "Stack operations"}, {"Stack operations", "Version & release info"}}));
    ASSERT_TRUE(screen->wait_for_count(k_enter_prompt, 1));
    screen->send(keys::ctrl_d);  // the terminal's end of input in line mode
    ASSERT_TRUE(screen->wait_for_text("? VORQ operator dashboard \u203a"));
    leave_and_expect_restored();
}

// From inside a list, every way out ends the process, by a signal or by exit code 1 on end of
// input, and the terminal modes come back each time.
TEST_F(MenuScreen, TheTerminalIsGivenBackOnEveryWayOut) {
    struct Case {
        std::string name;
        std::function<void(PtyScreen&)> act;
        bool exited;
        int code_or_signal;
        std::string text;
    };
    const Case cases[] = {
        {"Ctrl+C", [](PtyScreen& s) { s.send(keys::ctrl_c); }, false, SIGINT, ""},
        {"SIGINT", [](PtyScreen& s) { s.kill(SIGINT); }, false, SIGINT, ""},
        {"SIGTERM", [](PtyScreen& s) { s.kill(SIGTERM); }, false, SIGTERM, ""},
        {"SIGHUP", [](PtyScreen& s) { s.kill(SIGHUP); }, false, SIGHUP, ""},
        // The list's last line is ended before the report.
        {"end of input", [](PtyScreen& s) { s.send(keys::ctrl_d); }, true, 1,
         "\n  <- Back\nError: Cannot read from the terminal\n\nCaused by:\n    end of input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        ASSERT_TRUE(choose(*screen, "VORQ operator dashboard", "L1 node & pool"));
        ASSERT_TRUE(screen->wait_for_text("? L1 node & pool \u203a"));
        // The terminal is raw at this point, so the later restore check is meaningful.
        ASSERT_FALSE(screen->modes_restored());
        c.act(*screen);
        const auto end = screen->wait_exit();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->exited, c.exited);
        // Signal cases compare the signal number; end of input compares the exit code.
        EXPECT_EQ(c.exited ? end->code : end->signal, c.code_or_signal);
        EXPECT_NE(screen->history_text().find(c.text), std::string::npos) << screen->history_text();
        expect_restored();
    }
}

// Two broken terminals: a standard error that cannot be written, and a terminal that hangs up.
TEST_F(MenuScreen, AFailedWriteAndALostTerminalEndTheProgram) {
    PtyOptions full;
    full.stderr_to_full = true;  // the lists are drawn on standard error
    write_settings(home, settings);
    full.cwd = work.str();
    // With no arguments the program draws its first list on the failing standard error, exits with
    // code 1 and still restores the modes.
    screen = PtyScreen::start_vorq(home, full);
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 1);
    EXPECT_TRUE(screen->modes_restored());

    start();
    // After a hang-up the program must end rather than loop; any ending except a clean exit 0
    // passes.
    screen->hang_up();
    const auto gone = screen->wait_exit();
    ASSERT_TRUE(gone);  // no loop on a terminal that went away
    EXPECT_FALSE(gone->exited && gone->code == 0);
}

// Without a terminal on both input and output, `menu` prints the root help instead and never hides
// the cursor.
TEST_F(MenuScreen, WithoutTwoTerminalsTheRootHelpIsPrinted) {
    write_settings(home, settings);
    PtyOptions no_input;
    no_input.args = {"menu"};
    // With input from the null device, the help appears on the screen and the code is 0.
    no_input.stdin_null = true;
    auto screen_only = PtyScreen::start_vorq(home, no_input);
    const auto end = screen_only->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
    EXPECT_NE(screen_only->history_text().find("Usage: vorq [OPTIONS] [SUBCOMMAND]"), std::string::npos);
    EXPECT_FALSE(screen_only->cursor_was_hidden());

    TempDir out;
    PtyOptions no_output;
    // With output to a file, the help goes there, opening with the program's description and
    // ending with an empty line.
    no_output.stdout_file = (out.path() / "help.txt").string();
    auto keys_only = PtyScreen::start_vorq(home, no_output);
    ASSERT_TRUE(keys_only->wait_exit());
    const std::string help = out.read("help.txt");
    EXPECT_TRUE(help.starts_with("Vorq CLI \u2014 unified gateway for the entire VORQ stack\n")) << help;
    EXPECT_TRUE(help.ends_with("\n\n"));
    EXPECT_NE(help.find("  onboard "), std::string::npos);
    EXPECT_FALSE(keys_only->cursor_was_hidden());
}

}  // namespace
}  // namespace vorq::test
