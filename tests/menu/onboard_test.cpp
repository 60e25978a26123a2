// The onboarding wizard: in-process with scripted answers and fake probes for the rules of each
// step (the standard preset probes the built-in addresses, which a test must not contact), and
// the built vorq on a pseudo-terminal for whole runs of `onboard` and `config init`: the settings
// file and the wallet (plain and encrypted, owner-only) they write, the answers kept as typed, and
// the failures that write no settings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "config/config.hpp"
#include "fake_http.hpp"
#include "fake_node.hpp"
#include "helpers.hpp"
#include "menu/onboard.hpp"
#include "menu_screen.hpp"
#include "scripted_prompter.hpp"
#include "wallet/wallet_file.hpp"

namespace vorq::test {
namespace {

// ---- in-process: scripted answers and fake probes -------------------------------------------

// Standard output of this process into a file while alive; `text()` gives it without colours.
class CapturedStdout {
public:
    // The copy of the original standard output is taken before the redirect so that the destructor
    // can put it back. The file is opened owner-only in the temporary folder. It is closed once
    // `dup2` has made descriptor 1 point at it, because standard output then keeps the file open
    // by itself.
    CapturedStdout() : m_saved(::dup(STDOUT_FILENO)) {
        const std::string path = (m_dir.path() / "out").string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    // Standard output goes back to its saved descriptor, and that spare copy is then closed. `run`
    // reads `text()` inside the capture's scope, before this restore runs.
    ~CapturedStdout() {
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    // Copying is refused because two copies would both restore and close the same saved
    // descriptor.
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    // Colour sequences are removed so that tests can compare plain text. For example,
    // "\x1b[32mok\x1b[0m" becomes "ok". The pattern only matches ESC, then '[', then digits and
    // semicolons, then 'm'.
    std::string text() const { return std::regex_replace(m_dir.read("out"), std::regex("\x1b\\[[0-9;]*m"), ""); }

private:
    // The captured output lives here as the file "out". The folder is a member, so the file stays
    // readable for as long as the capture exists.
    TempDir m_dir;
    int m_saved;
};

// Each probe records its address in call order, so a test can check which nodes and which agent
// URL the wizard contacted, and in what sequence.
struct ProbeLog {
    std::vector<std::string> nodes;
    std::vector<std::string> agents;
};

// The returned probes hold `log` by reference, so the log must outlive them, while `core_reply` is
// copied in. The node probe succeeds only on the first call the log has ever seen and answers with
// `core_reply`. Every later call fails as a refused connection. In one wizard run the core is
// probed first and gets a height, and the edge gets a warning. The agent probe records the URL and
// always reports the agent as unreachable.
OnboardProbes fake_probes(ProbeLog& log, nlohmann::json core_reply = {{"chain_height", 9}}) {
    return OnboardProbes{
        [&log, core_reply](std::string_view host, std::uint16_t port) -> Result<JsonValue> {
            log.nodes.push_back(std::string(host) + ":" + std::to_string(port));
            // The count includes calls from earlier `run` calls on the same fixture, because the
            // log is never cleared. Only the very first probe of a fixture succeeds.
            if (log.nodes.size() == 1) return JsonValue(core_reply);
            return Error("Cannot reach node at " + std::string(host) + ":" + std::to_string(port), {"refused"});
        },
        [&log](std::string_view url) {
            log.agents.emplace_back(url);
            return false;
        },
        1000,
    };
}

// Runs `run_onboard` in this process with HOME pointed at a temporary folder, so the settings land
// in `home/.vorq/vorq.toml`. Scripted answers stand in for the terminal.
class OnboardScripted : public testing::Test {
protected:
    // The dumpable flag is set to 1 beforehand, so the value read afterwards shows whether the
    // wizard itself turned core dumps off. Standard output is captured only while the wizard runs.
    // The wizard's result is returned as is, so a failing run still records `output` and `asked`.
    Status run(std::vector<Reply> script, nlohmann::json core_reply = {{"chain_height", 9}}) {
        ScriptedPrompter prompter(std::move(script));
        Status result;
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);  // as a freshly started program
        {
            CapturedStdout capture;
            result = run_onboard(prompter, fake_probes(log, std::move(core_reply)));
            output = capture.text();
        }
        // After the wizard this is 1 if the flag was left alone, or 0 if the wizard cleared it.
        dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        asked = prompter.asked;
        // Answers left in the script mean the wizard asked fewer questions than the test expects,
        // and that counts as a failure.
        EXPECT_TRUE(prompter.script_used_up());
        return result;
    }

    // Parses whatever the wizard wrote. If parsing fails, it records the failure and returns a
    // default `Config`, so that later comparisons still run and report.
    Config saved() const {
        auto config = parse_config_text(home.read(".vorq/vorq.toml"));
        EXPECT_TRUE(config.ok()) << config.error().message();
        return config.ok() ? *config : Config{};
    }

    // Each fixture gets its own home, so settings and wallets never leak between tests.
    TempDir home;
    // This is declared after `home` because its initialiser reads `home.str()`, and members are
    // built in declaration order.
    EnvGuard home_variable{"HOME", home.str()};
    ProbeLog log;
    std::string output;
    std::vector<std::string> asked;
    int dumpable = -1;  // the process's flag after the wizard
};

// These helpers build the variant alternatives of `Reply`, so that the scripts read as a list of
// answers.
Reply pick(std::string label) { return Pick{std::move(label)}; }
Reply type(std::string text) { return Type{std::move(text)}; }

// The standard preset asks for no hosts or ports. The empty agent URL takes the shown default, so
// the saved file must equal the built-in settings. Both nodes are probed on 8443, core first.
// Every list is asked with cancel refused and the first item highlighted.
TEST_F(OnboardScripted, StandardPresetKeepsTheBuiltInSettingsAndProbesBothNodes) {
    ASSERT_TRUE(run({pick("Standard (Core local + Edge VPS)"), pick("Skip for now"), pick("auto"), type("")}).ok());
    const Config defaults = Config::defaults();
    EXPECT_EQ(saved(), defaults);
    const auto& core = defaults.topology.core;
    const auto& edge = defaults.topology.edge;
    // The order here matters because the fake answers only the first probe. That is why the
    // expected output shows a height for the core and a warning for the edge.
    EXPECT_EQ(log.nodes, (std::vector<std::string>{core.rpc_host + ":8443", edge.rpc_host + ":8443"}));
    EXPECT_EQ(log.agents, (std::vector<std::string>{defaults.agent.url}));
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "select     Topology preset [Standard (Core local + Edge VPS)|Custom] no-cancel first",
                         "select     Wallet setup [Use existing address|Generate new mnemonic wallet|Skip for now] "
                         "no-cancel first",
                         "select     Backend [auto|cpu|gpu (Metal)|gpu (OpenCL)] no-cancel first",
                         "text     Agent URL (" + defaults.agent.url + ")",
                     }));
    // The output is compared from its end, because the banner above step 1 is checked separately
    // by fragments below.
    const std::string edge_rpc = edge.rpc_host + ":8443";
    const std::string expected_tail =
        "  Step 1/5  Core+Edge Topology\n" + ok("Using standard topology:") + kv("      Core RPC", "127.0.0.1:8443") +
        kv("      Edge RPC", edge_rpc) + kv("      Edge Pool", edge.pool_host + ":8444") +
        "    Core connecting... \u2713 height 9\n"
        "    Edge connecting... \u26a0 Cannot reach node at " + edge_rpc + "\n" +
        "\n  Step 2/5  Mining wallet\n" + warn("No wallet \u2014 set later with: vorq config set miner.wallet <addr>") +
        "\n  Step 3/5  Mining backend\n" + ok("Backend: auto") +
        "\n  Step 4/5  Ombrasel AI Agent\n"
        "    Connecting... \u26a0 Agent unreachable (start later with: vorq agent start)\n"
        "\n  Step 5/5  Save Configuration\n" +
        info("Core RPC: 127.0.0.1:8443") + info("Edge RPC: " + edge_rpc) + info("Edge Pool: " + edge.pool_host + ":8444") +
        info("Mining wallet: (not set)") + "\n" + ok("Config saved to " + home.str() + "/.vorq/vorq.toml") + "\n" +
        "  Run 'vorq topology status' to verify core+edge health.\n"
        "  Run 'vorq topology e2e' to run end-to-end checks.\n"
        "  Run 'vorq mine start' to start mining (defaults to edge pool).\n"
        "  Run 'vorq agent chat' to talk to Ombrasel.\n\n";
    // This guard keeps `substr` from throwing when the output is shorter than expected, so a short
    // output fails cleanly instead.
    ASSERT_GE(output.size(), expected_tail.size());
    EXPECT_EQ(output.substr(output.size() - expected_tail.size()), expected_tail);
    // The banner is only looked for, not matched whole, so its exact position and the lines around
    // it stay free.
    EXPECT_NE(output.find("  \u2554\u2550\u2550"), std::string::npos);
    EXPECT_NE(output.find("  \u2551      Welcome to VORQ \u2014 Built for miners      \u2551\n"), std::string::npos);
    EXPECT_NE(output.find("  \u2551            Proof of work, for all            \u2551\n"), std::string::npos);
}

// Answers are kept exactly as typed. "+8445" is read as port 8445. " edge " and " not checked "
// keep their spaces. " 1" and "x" are not ports, so they fall back to 8443 and 8444. The empty
// edge pool host takes its default. A string chain height is shown as 0. The core endpoint is also
// copied to `node`, and the edge pool to `pool`.
TEST_F(OnboardScripted, CustomAnswersAndPortsAsTyped) {
    ASSERT_TRUE(run({pick("Custom"), type("core.example"), type("+8445"), type(" edge "), type(" 1"), type(""),
                     type("x"), pick("Use existing address"), type(" not checked "), pick("gpu (OpenCL)"),
                     type("http://127.0.0.1:1/")},
                    nlohmann::json{{"chain_height", "7"}})
                    .ok());
    const Config config = saved();
    const Config defaults = Config::defaults();
    EXPECT_EQ(config.topology.core.rpc_host, "core.example");
    EXPECT_EQ(config.topology.core.rpc_port, 8445);
    EXPECT_EQ(config.node.rpc_host, "core.example");
    EXPECT_EQ(config.node.rpc_port, 8445);
    EXPECT_EQ(config.topology.edge.rpc_host, " edge ");
    EXPECT_EQ(config.topology.edge.rpc_port, 8443);  // " 1" is no port
    EXPECT_EQ(config.topology.edge.pool_host, defaults.topology.edge.pool_host);
    EXPECT_EQ(config.topology.edge.pool_port, 8444);  // "x" is no port
    EXPECT_EQ(config.pool.host, defaults.topology.edge.pool_host);
    EXPECT_EQ(config.pool.port, 8444);
    EXPECT_EQ(config.topology.core.pool_host, defaults.topology.core.pool_host);
    EXPECT_EQ(config.topology.core.pool_port, defaults.topology.core.pool_port);
    EXPECT_EQ(config.miner.wallet, " not checked ");
    EXPECT_EQ(config.miner.backend, "opencl");
    EXPECT_EQ(config.agent.url, "http://127.0.0.1:1/");
    // The probe uses the host exactly as typed, spaces included.
    EXPECT_EQ(log.nodes, (std::vector<std::string>{"core.example:8445", " edge :8443"}));
    EXPECT_NE(output.find("    Core connecting... \u2713 height 0\n"), std::string::npos);  // not an unsigned integer
    EXPECT_NE(output.find(ok("Wallet set")), std::string::npos);
    EXPECT_NE(output.find(ok("Backend: opencl")), std::string::npos);
    EXPECT_EQ(output.find("Using standard topology"), std::string::npos);
    // The Custom questions come in this order: 0 is the preset, 1 and 2 are the core host and
    // port, 3 and 4 the edge host and port, and 5 and 6 the edge pool host and port.
    EXPECT_EQ(asked[1], "text     Core RPC host (" + defaults.topology.core.rpc_host + ")");
    EXPECT_EQ(asked[2], "text     Core RPC port (8443)");
    EXPECT_EQ(asked[6], "text     Edge pool port (8444)");
}

// "70000" is over 65535, and "8x" and "-1" are not plain digits, so all three take the built-in
// port. "0", "+0" and "65535" are accepted as they are. Empty answers take the defaults. All cases
// share one fixture, so each run overwrites the settings file. Only the first case's core probe
// succeeds, but only ports are checked here.
TEST_F(OnboardScripted, PortAnswersThatAreNoPortTakeTheBuiltInPort) {
    struct Case {
        std::string core, edge, pool;
        std::uint16_t core_port, edge_port, pool_port;
    };
    const Case cases[] = {
        {"70000", "8x", "-1", 8443, 8443, 8444},
        {"0", "+0", "65535", 0, 0, 65535},
        {"", "", "", 8443, 8443, 8444},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run({pick("Custom"), type(""), type(c.core), type(""), type(c.edge), type(""), type(c.pool),
                         pick("Skip for now"), pick("cpu"), type("")})
                        .ok());
        const Config config = saved();
        EXPECT_EQ(config.topology.core.rpc_port, c.core_port) << c.core;
        EXPECT_EQ(config.topology.edge.rpc_port, c.edge_port) << c.edge;
        EXPECT_EQ(config.topology.edge.pool_port, c.pool_port) << c.pool;
        EXPECT_EQ(config.pool.port, c.pool_port);
    }
}

// The empty address is accepted, not asked again. The scripted prompter would otherwise read the
// next reply, a Pick, as text and fail. With no wallet made, core dumps stay on, so the flag is
// still 1.
TEST_F(OnboardScripted, EmptyExistingAddressLeavesTheWalletUnset) {
    ASSERT_TRUE(run({pick("Custom"), type(""), type(""), type(""), type(""), type(""), type(""),
                     pick("Use existing address"), type(""), pick("gpu (Metal)"), type("")})
                    .ok());
    EXPECT_EQ(saved().miner.wallet, "");
    EXPECT_EQ(saved().miner.backend, "metal");
    EXPECT_EQ(dumpable, 1);
    EXPECT_NE(output.find(warn("No wallet \u2014 set later with: vorq config set miner.wallet <addr>")), std::string::npos);
    EXPECT_NE(output.find(info("Mining wallet: (not set)")), std::string::npos);
}

// The path does not exist yet, so no overwrite question comes. The `false` answers the encryption
// question, so the wallet file is written in plain form. Making the wallet is what clears the
// dumpable flag to 0.
TEST_F(OnboardScripted, MakingAWalletTurnsCoreDumpsOff) {
    const std::string wallet = (home.path() / "w.json").string();
    ASSERT_TRUE(run({pick("Custom"), type(""), type(""), type(""), type(""), type(""), type(""),
                     pick("Generate new mnemonic wallet"), type(wallet), Answer{false}, pick("cpu"), type("")})
                    .ok());
    EXPECT_TRUE(home.exists("w.json"));
    EXPECT_EQ(dumpable, 0);
}

// Because the path exists, the overwrite question (default no) comes first and the encryption
// question (default yes) after it. The refusal is only reported after both are answered. The old
// file keeps its content, and no settings are written.
TEST_F(OnboardScripted, RefusedOverwriteEndsTheWizardWithoutSettings) {
    const std::string wallet = home.write("old.json", "keep me").string();
    const Status result = run({pick("Custom"), type(""), type(""), type(""), type(""), type(""), type(""),
                               pick("Generate new mnemonic wallet"), type(wallet), Answer{false}, Answer{false}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Refusing to overwrite existing file: " + wallet + " (use --force)");
    EXPECT_EQ(asked[asked.size() - 2], "confirm     " + wallet + " exists. Overwrite? (no)");
    EXPECT_EQ(asked.back(), "confirm     Encrypt wallet file with a password? (yes)");
    EXPECT_EQ(home.read("old.json"), "keep me");
    EXPECT_FALSE(home.exists(".vorq/vorq.toml"));
}

// The folder counts as an existing path, so overwriting is confirmed and encryption declined. The
// write then fails with the folder's path as the message and the system reason as the cause.
// Nothing is left inside the folder, and no settings file appears.
TEST_F(OnboardScripted, AFolderAtTheWalletPathIsNamedInTheError) {
    const std::string folder = (home.path() / "wallets").string();
    std::filesystem::create_directory(folder);
    const Status result = run({pick("Custom"), type(""), type(""), type(""), type(""), type(""), type(""),
                               pick("Generate new mnemonic wallet"), type(folder), Answer{true}, Answer{false}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "write " + folder);
    EXPECT_EQ(result.error().causes(), std::vector<std::string>{"Is a directory"});
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_FALSE(home.exists(".vorq/vorq.toml"));
}

// The empty host takes its default, and the script then has no answer for the port. The prompter's
// error becomes the wizard's result unchanged, and the settings file is never created.
TEST_F(OnboardScripted, APromptFailureWritesNoSettings) {
    const Status result = run({pick("Custom"), type("")});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "script ended at text     Core RPC port (8443)");
    EXPECT_FALSE(home.exists(".vorq/vorq.toml"));
}

// ---- the built vorq on a pseudo-terminal ------------------------------------------------------

class OnboardScreen : public testing::Test {
protected:
    // The fake node answers the chain-info call with height 7, so both node probes succeed. The
    // agent's health route answers 200, so the agent counts as online unless a test passes a
    // closed port instead.
    void SetUp() override {
        node.on("getChainInfo", nlohmann::json{{"chain_height", 7}});
        agent.route("GET", "/health", FakeHttpServer::Reply(200, "{}"));
    }

    // The built program runs with `home` and with `work` as its working folder. Relative wallet
    // paths are therefore resolved inside `work`.
    void start(std::vector<std::string> args) {
        PtyOptions options;
        options.args = std::move(args);
        options.cwd = work.str();
        screen = PtyScreen::start_vorq(home, std::move(options));
    }

    // A list of the wizard: plain theme, first item highlighted.
    testing::AssertionResult choose_plain(std::string_view title, std::string_view label) {
        // The heading is waited for with its colon. The answered list is recognised by the summary
        // line "title: label".
        return choose_in(*screen, std::string(title) + ":", label, k_plain_marker,
                         std::string(title) + ": " + std::string(label));
    }

    // Occurrences of the summary are counted before typing. Waiting for one more then proves that
    // this answer was echoed, and not an identical line already on screen from an earlier prompt.
    // The text and Enter are sent as two separate writes.
    testing::AssertionResult type_answer(std::string_view prompt, std::string_view text) {
        if (!screen->wait_for_text(prompt)) return testing::AssertionFailure() << "no question " << prompt;
        const std::string summary = std::string(prompt) + ": " + std::string(text);
        const std::size_t before = screen->count(summary);
        screen->send(text);
        screen->send(keys::enter);
        if (screen->wait_for_count(summary, before + 1)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no answer to " << prompt << "\n" << screen->screen_text();
    }

    // Step 1 with both nodes on the fake node.
    void custom_topology() {
        ASSERT_TRUE(choose_plain("    Topology preset", "Custom"));
        const std::string port = std::to_string(node.port());
        ASSERT_TRUE(type_answer("    Core RPC host", "127.0.0.1"));
        ASSERT_TRUE(type_answer("    Core RPC port", port));
        ASSERT_TRUE(type_answer("    Edge RPC host", "127.0.0.1"));
        ASSERT_TRUE(type_answer("    Edge RPC port", port));
        ASSERT_TRUE(type_answer("    Edge pool host", "127.0.0.1"));
        ASSERT_TRUE(type_answer("    Edge pool port", "3333"));
        // Waiting for the edge result keeps step 2's list from being looked for before step 1 has
        // finished.
        ASSERT_TRUE(screen->wait_for_text("    Edge connecting... \u2713 height 7"));
    }

    // Steps 3 to 5; the wizard ends.
    void finish_wizard(std::string_view agent_url) {
        ASSERT_TRUE(choose_plain("    Backend", "cpu"));
        ASSERT_TRUE(type_answer("    Agent URL", agent_url));
        const auto end = screen->wait_exit();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->code, 0) << screen->history_text();
        EXPECT_TRUE(screen->modes_restored());
        EXPECT_TRUE(screen->cursor_visible());
    }

    // Same as the in-process `saved`: if parsing fails, the failure is recorded and a default
    // `Config` is returned.
    Config saved() const {
        auto config = parse_config_text(home.read(".vorq/vorq.toml"));
        EXPECT_TRUE(config.ok());
        return config.ok() ? *config : Config{};
    }

    TempDir home;
    TempDir work;
    FakeNode node;
    FakeHttpServer agent;
    std::unique_ptr<PtyScreen> screen;
};

// The standard preset is shown first and highlighted. The typed core port is copied into `node`,
// and the pool port 3333 into `pool`. A reachable agent gets exactly one request, its health
// check.
TEST_F(OnboardScreen, OnboardWritesTheSettingsFromTheAnswers) {
    start({"onboard"});
    ASSERT_TRUE(screen->wait_for_text("    Topology preset:"));
    EXPECT_TRUE(screen->shows("> Standard (Core local + Edge VPS)"));
    custom_topology();
    EXPECT_EQ(node.requests().size(), 2u);
    ASSERT_TRUE(choose_plain("    Wallet setup", "Use existing address"));
    ASSERT_TRUE(type_answer("    Wallet address", "vorq1typed"));
    finish_wizard(agent.base_url());
    const std::string shown = screen->history_text();
    EXPECT_NE(shown.find("    Core connecting... \u2713 height 7"), std::string::npos);
    EXPECT_NE(shown.find("    Connecting... \u2713 Ombrasel online"), std::string::npos);
    EXPECT_NE(shown.find("\u2713 Config saved to " + home.str() + "/.vorq/vorq.toml"), std::string::npos);
    EXPECT_EQ(agent.requests().size(), 1u);

    const Config config = saved();
    EXPECT_EQ(config.topology.core.rpc_port, node.port());
    EXPECT_EQ(config.node.rpc_port, node.port());
    EXPECT_EQ(config.pool.port, 3333);
    EXPECT_EQ(config.miner.wallet, "vorq1typed");
    EXPECT_EQ(config.miner.backend, "cpu");
    EXPECT_EQ(config.agent.url, agent.base_url());
}

// The relative path is resolved in `work`, and its folder `keys` is created. A single "n" answers
// the Y/n question without Enter. 23 spaces mean a 24-word mnemonic. The agent URL uses a closed
// port, so the agent shows as unreachable. The last check makes sure no part of the mnemonic ever
// reached the terminal.
TEST_F(OnboardScreen, GeneratedPlainWalletIsOwnerOnlyAndBecomesTheMiningWallet) {
    start({"onboard"});
    custom_topology();
    ASSERT_TRUE(choose_plain("    Wallet setup", "Generate new mnemonic wallet"));
    ASSERT_TRUE(type_answer("    Wallet file path", "keys/mine.json"));
    ASSERT_TRUE(screen->wait_for_text("    Encrypt wallet file with a password? [Y/n]"));
    screen->send("n");
    finish_wizard("http://127.0.0.1:" + std::to_string(closed_port()));

    const std::string path = (work.path() / "keys/mine.json").string();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto wallet = parse_wallet_file(work.read("keys/mine.json"));
    ASSERT_TRUE(wallet.ok()) << wallet.error().message();
    ASSERT_TRUE(wallet->mnemonic);
    EXPECT_FALSE(wallet->encryption);
    EXPECT_EQ(std::count(wallet->mnemonic->view().begin(), wallet->mnemonic->view().end(), ' '), 23);
    EXPECT_EQ(saved().miner.wallet, wallet->address);

    const std::string shown = screen->history_text();
    EXPECT_NE(shown.find("\u2713 Wallet generated at keys/mine.json"), std::string::npos);
    EXPECT_NE(shown.find("\u2713 Mining wallet set to " + wallet->address), std::string::npos);
    EXPECT_NE(shown.find("\u26a0 Wallet file contains plaintext secrets; move it somewhere safe."), std::string::npos);
    EXPECT_NE(shown.find("\u26a0 Agent unreachable (start later with: vorq agent start)"), std::string::npos);
    EXPECT_EQ(screen->output().find(std::string(wallet->mnemonic->view()).substr(0, 20)), std::string::npos);
}

// The empty path takes the default file name in `work`. Enter accepts the encryption default
// (yes). A mismatched confirmation asks for both passwords again. The summary shows "[hidden]",
// and neither typed password appears in the raw output. The file keeps its secrets encrypted with
// no plain mnemonic, and only the right password opens it.
TEST_F(OnboardScreen, GeneratedEncryptedWalletOpensWithThePasswordOnly) {
    const std::string password = "correct horse";
    start({"onboard"});
    custom_topology();
    ASSERT_TRUE(choose_plain("    Wallet setup", "Generate new mnemonic wallet"));
    ASSERT_TRUE(type_answer("    Wallet file path", ""));
    ASSERT_TRUE(screen->wait_for_text("    Encrypt wallet file with a password? [Y/n]"));
    screen->send(keys::enter);
    ASSERT_TRUE(screen->wait_for_text("    Wallet password:"));
    screen->send(password + "\r");
    ASSERT_TRUE(screen->wait_for_text("    Confirm wallet password:"));
    screen->send("typo\r");
    ASSERT_TRUE(screen->wait_for_text("Passwords do not match"));
    ASSERT_TRUE(screen->wait_for_text("    Wallet password:"));
    screen->send(password + "\r");
    ASSERT_TRUE(screen->wait_for_text("    Confirm wallet password:"));
    screen->send(password + "\r");
    ASSERT_TRUE(screen->wait_for_text("    Wallet password: [hidden]"));
    finish_wizard("http://127.0.0.1:" + std::to_string(closed_port()));
    EXPECT_EQ(screen->output().find(password), std::string::npos);
    EXPECT_EQ(screen->output().find("typo"), std::string::npos);
    EXPECT_NE(screen->history_text().find("\u2713 Wallet secrets were encrypted in the wallet file."), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat((work.path() / "vorq-wallet.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto wallet = parse_wallet_file(work.read("vorq-wallet.json"));
    ASSERT_TRUE(wallet.ok());
    EXPECT_TRUE(wallet->encryption);
    EXPECT_FALSE(wallet->mnemonic);
    EXPECT_EQ(saved().miner.wallet, wallet->address);

    // The password is handed over through an environment variable, so opening the wallet needs no
    // terminal.
    const auto reveal = [&](const std::string& typed) {
        RunOptions options;
        options.args = {"wallet", "reveal", "--wallet", (work.path() / "vorq-wallet.json").string(), "--password-env",
                        "WALLET_PW"};
        options.env = {{"WALLET_PW", typed}};
        return run_vorq(options);
    };
    const auto opened = reveal(password);
    EXPECT_EQ(opened.code, 0) << opened.err;
    EXPECT_NE(opened.out.find("mnemonic"), std::string::npos);
    EXPECT_EQ(reveal("typo").code, 1);
}

// The home settings file starts with values the wizard never asks about. `config init` resets all
// of them to the built-in settings. The `--config` file is neither read for defaults nor written:
// its text stays byte for byte the same, and the wizard writes only the home file.
TEST_F(OnboardScreen, ConfigInitResetsUnaskedSettingsAndWritesOnlyTheDefaultFile) {
    Config customised = loopback_settings(node.port(), closed_port());
    customised.deploy.ssh_user = "admin";
    customised.topology.core.pool_port = 4444;
    customised.ombrix.reset();
    write_settings(home, customised);
    TempDir other;
    const std::string other_text = *config_to_toml(customised);
    const std::string other_file = other.write("other.toml", other_text).string();

    start({"config", "init", "--config", other_file});
    custom_topology();
    ASSERT_TRUE(choose_plain("    Wallet setup", "Skip for now"));
    finish_wizard(agent.base_url());

    const Config config = saved();
    const Config defaults = Config::defaults();
    EXPECT_EQ(config.deploy, defaults.deploy);
    EXPECT_EQ(config.topology.core.pool_port, defaults.topology.core.pool_port);
    EXPECT_EQ(config.topology.core.vpn_ip, defaults.topology.core.vpn_ip);
    EXPECT_EQ(config.ombrix, defaults.ombrix);
    EXPECT_EQ(config.cli, defaults.cli);
    EXPECT_EQ(other.read("other.toml"), other_text);
}

// Ctrl-C at a text prompt ends vorq by SIGINT. Ctrl-D at a list ends it with code 1, and the
// list's last item "Custom" ends its line before the error report. With standard input not a
// terminal, it fails before asking anything. In all three cases the terminal modes are restored
// and no settings file is written.
TEST_F(OnboardScreen, InterruptedOrWithoutTerminalNoSettingsAreWritten) {
    start({"onboard"});
    ASSERT_TRUE(choose_plain("    Topology preset", "Custom"));
    ASSERT_TRUE(screen->wait_for_text("    Core RPC host"));
    screen->send(keys::ctrl_c);
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->signal, SIGINT);
    EXPECT_TRUE(screen->modes_restored());
    EXPECT_FALSE(home.exists(".vorq/vorq.toml"));

    // End of input at a list: the list's last line is ended before the report.
    start({"onboard"});
    ASSERT_TRUE(screen->wait_for_text("    Topology preset:"));
    screen->send(keys::ctrl_d);
    const auto ended = screen->wait_exit();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 1);
    EXPECT_NE(screen->history_text().find("\n  Custom\nError: Cannot read from the terminal\n\nCaused by:\n    end of input"),
              std::string::npos)
        << screen->history_text();
    EXPECT_TRUE(screen->modes_restored());
    EXPECT_FALSE(home.exists(".vorq/vorq.toml"));

    RunOptions options;
    options.args = {"onboard"};
    const auto r = run_vorq_home(home, options);  // standard input is /dev/null
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: Cannot set up the terminal\n\nCaused by:\n    standard input is not a terminal\n");
    EXPECT_FALSE(home.exists(".vorq/vorq.toml"));
}

}  // namespace
}  // namespace vorq::test
