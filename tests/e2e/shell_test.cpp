// Black-box runs of the built vorq: help, version, rejections, the menu fallback, the error
// report, the exit codes and where each output goes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "process.hpp"

namespace vorq::test {
namespace {

RunResult run(std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    return run_vorq(options);
}

TEST(Shell, HelpAndVersionGoToStandardOutputWithSuccess) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find("Vorq CLI \u2014 unified gateway for the entire VORQ stack"), std::string::npos);
        EXPECT_NE(r.out.find("Usage: vorq"), std::string::npos);
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"-V"}, {"version", "--version"},
                                                                 {"config", "show", "-V"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "vorq 3.0.0\n");
        EXPECT_TRUE(r.err.empty());
    }
}

TEST(Shell, RootHelpListsCommandsInOrderThenHelp) {
    const auto r = run({"--help"});
    const auto menu = r.out.find("  menu ");
    const auto version = r.out.find("  version ");
    const auto dashboard = r.out.find("  dashboard ");
    const auto config = r.out.find("  config ");
    const auto help = r.out.find("  help ");
    ASSERT_NE(menu, std::string::npos);
    EXPECT_LT(menu, version);
    EXPECT_LT(version, dashboard);
    EXPECT_LT(dashboard, config);
    EXPECT_LT(config, help);
    EXPECT_NE(r.out.find("--config"), std::string::npos);
}

TEST(Shell, RejectionsGoToStandardErrorWithCodeTwo) {
    const std::vector<std::vector<std::string>> lines = {
        {"nosuch"},                  // unknown command
        {"vers"},                    // no prefix matching of words
        {"--conf", "x", "version"},  // nor of options
        {"version", "extra"},        // unexpected argument
        {"--config"},                // option without its value
        {"config", "set", "node.rpc_port"},
        {"config", "--config", "x"},  // a group needs its subcommand
    };
    for (const auto& args : lines) {
        const auto r = run(args);
        EXPECT_EQ(r.code, 2) << args.front();
        EXPECT_TRUE(r.out.empty()) << args.front();
        EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
        EXPECT_NE(r.err.find("Usage: vorq"), std::string::npos) << r.err;
    }
}

// Words of the command line quoted by a rejection reach the terminal with their control
// characters replaced.
TEST(Shell, RejectionsShowTypedWordsCleaned) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string usage;
    };
    const Case cases[] = {
        {{"version\x1b[2J"}, "The following argument was not expected: version\uFFFD[2J",
         "Usage: vorq [OPTIONS] [SUBCOMMAND]"},
        {{"version", "--x\x1b]0;t\x07"}, "The following argument was not expected: --x\uFFFD]0;t\uFFFD",
         "Usage: vorq version [OPTIONS]"},
        {{"help", "\x1b[31mconfig"}, "unrecognized subcommand '\uFFFD[31mconfig'", "Usage: vorq [OPTIONS] [SUBCOMMAND]"},
        // Unexpected words are listed in the order typed.
        {{"node", "status", "core", "b", "c"}, "The following arguments were not expected: b c",
         "Usage: vorq node status [OPTIONS] [TARGET]"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.error;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: " + c.error + "\n\n" + c.usage + "\n\nFor more information, try '--help'.\n");
    }
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find(' ', from), text.size());
        if (end > from) words.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return words;
}

// What a secret option's name carries is shown masked in every form of the rejection, wherever the
// name stands: its value and, for a phrase typed without quotes, every word of it up to the next
// option word. Other words of the line are shown as typed.
TEST(Shell, RejectionsNeverShowASecretValue) {
    const std::string hex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
    const std::string phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
    const std::vector<std::string> phrase_words = words_of(phrase);
    const auto args_with_phrase = [&phrase_words](std::vector<std::string> args) {
        args.insert(args.end(), phrase_words.begin() + 1, phrase_words.end());
        return args;
    };
    std::string masks;  // one mask for each word of the phrase but the first
    for (std::size_t i = 1; i < phrase_words.size(); ++i) masks += " ***";
    struct Case {
        std::vector<std::string> args;
        std::string secret;  // none of its words may be shown
        std::string error;
        std::string usage;
    };
    const Case cases[] = {
        {{"wallet", "new", "--secret-key-hex", hex}, hex,
         "The following arguments were not expected: --secret-key-hex ***", "Usage: vorq wallet new [OPTIONS]"},
        {{"wallet", "new", "--secret-key-hex=" + hex}, hex,
         "The following argument was not expected: --secret-key-hex=***", "Usage: vorq wallet new [OPTIONS]"},
        {{"wallet", "info", "--mnemonic", phrase}, phrase, "The following arguments were not expected: --mnemonic ***",
         "Usage: vorq wallet info [OPTIONS]"},
        {{"wallet", "info", "--mnemonic=" + phrase}, phrase,
         "The following argument was not expected: --mnemonic=***", "Usage: vorq wallet info [OPTIONS]"},
        {{"wallet", "address", "--passphrase", "TREZOR", "extra"}, "TREZOR extra",
         "The following arguments were not expected: --passphrase *** ***", "Usage: vorq wallet address [OPTIONS]"},
        {{"wallet", "address", "--passphrase=TREZOR"}, "TREZOR",
         "The following argument was not expected: --passphrase=***", "Usage: vorq wallet address [OPTIONS]"},
        // `wallet new` has a flag of that name: a value given to it, or a phrase after it.
        {{"wallet", "new", "--mnemonic=" + phrase}, phrase,
         "unexpected value '***' for '--mnemonic' found; no more were expected", "Usage: vorq wallet new [OPTIONS]"},
        {{"wallet", "new", "--mnemonic", phrase}, phrase, "The following argument was not expected: ***",
         "Usage: vorq wallet new [OPTIONS]"},
        // A phrase typed without quotes: the option takes its first word, the rest is unexpected.
        {args_with_phrase({"wallet", "import-mnemonic", "--mnemonic", phrase_words.front()}), phrase,
         "The following arguments were not expected:" + masks, "Usage: vorq wallet import-mnemonic [OPTIONS]"},
        // On a command without the option, whose positional takes one word of the phrase (the first
        // one, or the second in the "=" form).
        {args_with_phrase({"node", "status", "--mnemonic", phrase_words.front()}), phrase,
         "The following arguments were not expected: --mnemonic" + masks, "Usage: vorq node status [OPTIONS] [TARGET]"},
        {args_with_phrase({"node", "status", "--mnemonic=" + phrase_words.front()}), phrase,
         "The following arguments were not expected: --mnemonic=***" + masks.substr(4),
         "Usage: vorq node status [OPTIONS] [TARGET]"},
        // The name taken as the value of another option.
        {{"wallet", "new", "--out", "--passphrase", "Pq7xMarker"}, "Pq7xMarker",
         "The following argument was not expected: ***", "Usage: vorq wallet new [OPTIONS]"},
        // Attached to that option's name, the value after the name's own "=" or in the next word.
        {{"wallet", "new", "--out=--passphrase", "Pq7xMarker"}, "Pq7xMarker",
         "The following argument was not expected: ***", "Usage: vorq wallet new [OPTIONS]"},
        {{"wallet", "new", "-o=--passphrase", "Pq7xMarker"}, "Pq7xMarker",
         "The following argument was not expected: ***", "Usage: vorq wallet new [OPTIONS]"},
        {{"wallet", "new", "-o--passphrase", "Pq7xMarker"}, "Pq7xMarker",
         "The following argument was not expected: ***", "Usage: vorq wallet new [OPTIONS]"},
        {{"wallet", "new", "--out=--passphrase=Pq7xA", "Pq7xB", "Pq7xC"}, "Pq7xA Pq7xB Pq7xC",
         "The following arguments were not expected: *** ***", "Usage: vorq wallet new [OPTIONS]"},
        // Taken by a positional whose check quotes it.
        {{"completions", "--passphrase", "TREZOR"}, "TREZOR", "SHELL: *** not in {bash,elvish,fish,powershell,zsh}",
         "Usage: vorq completions [OPTIONS] SHELL"},
        // Before the command word, and a passphrase that looks like an option.
        {{"--passphrase", "-TREZOR", "version"}, "-TREZOR",
         "The following arguments were not expected: --passphrase ***", "Usage: vorq version [OPTIONS]"},
        // Declared where typed, on a line rejected for a word after the next option: that word is shown.
        {{"wallet", "import-secret-key", "--secret-key-hex", hex, "--out", "k.json", "stray"}, hex,
         "The following argument was not expected: stray", "Usage: vorq wallet import-secret-key [OPTIONS]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: " + c.error + "\n\n" + c.usage + "\n\nFor more information, try '--help'.\n");
        for (const std::string& word : words_of(c.secret)) EXPECT_EQ(r.err.find(word), std::string::npos) << word;
    }
}

TEST(Shell, HelpAndVersionFlagsTakeNoValue) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string usage;
    };
    const Case cases[] = {
        {{"--help=x"}, "unexpected value 'x' for '--help'", "Usage: vorq [OPTIONS] [SUBCOMMAND]"},
        {{"--version="}, "unexpected value '' for '--version'", "Usage: vorq [OPTIONS] [SUBCOMMAND]"},
        {{"config", "show", "-h=x"}, "unexpected value 'x' for '-h'", "Usage: vorq config show [OPTIONS]"},
        {{"node", "-V=1"}, "unexpected value '1' for '-V'", "Usage: vorq node [OPTIONS] SUBCOMMAND"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.error;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: " + c.error + " found; no more were expected\n\n" + c.usage +
                             "\n\nFor more information, try '--help'.\n");
    }
}

TEST(Shell, GroupWithoutSubcommandPrintsItsHelpAsAnError) {
    const auto r = run({"config"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("Config management"), std::string::npos);
    EXPECT_NE(r.err.find("validate"), std::string::npos);

    const auto help = run({"help", "config"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Print effective config"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
    EXPECT_EQ(run({"config", "help", "set"}).code, 0);
}

TEST(Shell, NoCommandWithoutTerminalPrintsRootHelpAndAnEmptyLine) {
    const auto help = run({"--help"});
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"menu"}, {"--config", "/nonexistent", "menu"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, help.out + "\n");
        EXPECT_TRUE(r.err.empty());
    }
}

TEST(Shell, ConfigOptionIsReadBeforeOrAfterTheCommand) {
    TempDir dir;
    const auto broken = dir.write("broken.toml", "[node\n").string();
    for (const auto& args : std::vector<std::vector<std::string>>{{"--config", broken, "version"},
                                                                 {"version", "--config", broken},
                                                                 {"config", "show", "--config", broken}}) {
        const auto r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(r.err.starts_with("Error: Invalid config: " + broken + "\n\nCaused by:\n    ")) << r.err;
    }
    // Help never reads the settings.
    EXPECT_EQ(run({"--config", broken, "--help"}).code, 0);
    EXPECT_EQ(run({"--config", broken, "version", "-V"}).code, 0);
}

TEST(Shell, MissingHomeFailsEveryDispatchedCommand) {
    RunOptions options;
    options.args = {"version"};
    options.unset = {"HOME"};
    const auto r = run_vorq(options);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: Cannot determine home directory\n");
    EXPECT_TRUE(r.out.empty());

    // With --config the home directory is not needed; version leaves its Config row out.
    TempDir dir;
    options.args = {"--config", dir.write("v.toml", "").string(), "version"};
    const auto with_config = run_vorq(options);
    EXPECT_EQ(with_config.code, 0) << with_config.err;
    EXPECT_EQ(with_config.out.find("Config"), std::string::npos);
    EXPECT_NE(with_config.out.find("Artifact"), std::string::npos);
}

TEST(Shell, VersionReportIsExact) {
    TempDir home;
    home.write(".vorq/vorq.toml", "[node]\nrpc_host = \"10.9.8.7\"\nrpc_port = 1\np2p_port = 2\n\n[cli]\nauto_update_check = false\n");
    RunOptions options;
    options.args = {"version"};
    const auto r = run_vorq_home(home, options);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string expected = "\n  VORQ CLI Version\n  ";
    for (int i = 0; i < 16; ++i) expected += "\u2500";
    expected += "\n";
    auto kv = [&](std::string label, const std::string& value) {
        label.resize(16, ' ');
        expected += "  " + label + " " + value + "\n";
    };
    kv("Binary", "vorq");
    kv("Version", "3.0.0");
    kv("Release", "v3.0.0 \"Mainnet Genesis\" track");
    kv("Workspace", "vorq-workspace / stable-3.x");
    kv("Node host", "10.9.8.7");
    kv("Agent model", "ombrasel-v2.2");
    kv("Artifact", "vorq-cli-linux-x86_64");
    kv("Config", home.str() + "/.vorq/vorq.toml");
    expected += "\n  \u25c9 Update commands:\n"
                "  1. Check published artifact: vorq update --check\n"
                "  2. Install latest artifact:  vorq update --yes\n"
                "  3. Remote containers still use: vorq deploy update\n\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(r.err.empty());
}

TEST(Shell, ColourFollowsTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        bool colour;
    };
    const Case cases[] = {
        {{}, false},  // not a terminal
        {{{"CLICOLOR_FORCE", "1"}}, true},
        {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, true},
        {{{"CLICOLOR_FORCE", "0"}}, false},
        {{{"NO_COLOR", ""}}, false},
        {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "yes"}}, true},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.args = {"version"};
        options.env = c.env;
        const auto r = run_vorq(options);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.find('\x1b') != std::string::npos, c.colour) << r.out;
    }
}

TEST(Shell, FailedWriteToStandardOutputIsAFatalStop) {
    RunOptions options;
    options.args = {"-c", "exec \"$0\" version >/dev/full", vorq_binary()};
    TempDir home;
    home.write(".vorq/vorq.toml", loopback_config_toml());
    options.env["HOME"] = home.str();
    const auto r = run_program("/bin/sh", options);
    EXPECT_EQ(r.code, 101);
    EXPECT_TRUE(r.err.starts_with("failed printing to stdout: ")) << r.err;
}

TEST(Shell, FailingCommandEndsWithOneEvenWithStandardErrorClosed) {
    RunOptions options;
    options.args = {"-c", "exec \"$0\" version 2>&-", vorq_binary()};
    options.unset = {"HOME"};
    EXPECT_EQ(run_program("/bin/sh", options).code, 1);
}

TEST(Shell, DashboardHandsTheAddressToTheOpenerAsOneArgument) {
    FakeBin bin;
    TempDir home;
    // The opener notes the signals it was started with ignored (its SigIgn line), then its shell
    // becomes one that lists its descriptors (the script's own is closed on that exec).
    bin.add("xdg-open", 0, "",
            "/usr/bin/grep SigIgn /proc/$$/status > '" + home.str() + "/ignored.tmp' && /usr/bin/mv '" + home.str() +
                "/ignored.tmp' '" + home.str() + "/ignored'\nexec /bin/sh -c 'exec > " + home.str() +
                "/fds.tmp; /usr/bin/ls /proc/$$/fd; /usr/bin/mv " + home.str() + "/fds.tmp " + home.str() + "/fds'");
    home.write(".vorq/vorq.toml", "[node]\nrpc_host = \"a b;$(touch x)&c\"\nrpc_port = 1\np2p_port = 2\n\n"
                                  "[cli]\nauto_update_check = false\n");
    RunOptions options;
    // vorq holds descriptor 7 without close-on-exec.
    options.args = {"-c", "exec \"$0\" dashboard 7</dev/null", vorq_binary()};
    options.env["HOME"] = home.str();
    options.path_prefix = {bin.dir()};
    options.cwd = home.str();
    const auto r = run_program("/bin/sh", options);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "  \u25c9 Opening http://a b;$(touch x)&c:3000\n");
    // The opener is not waited for; give it a moment to record its call.
    std::vector<FakeBin::Call> calls;
    for (int i = 0; i < 200 && calls.empty(); ++i) {
        calls = bin.calls("xdg-open");
        if (calls.empty()) ::usleep(10000);
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{"http://a b;$(touch x)&c:3000"});
    EXPECT_FALSE(home.exists("x"));
    // vorq ignores SIGPIPE and SIGXFSZ for itself; the opener has them back at their default.
    for (int i = 0; i < 200 && !home.exists("ignored"); ++i) ::usleep(10000);
    const std::string line = home.read("ignored");
    ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << line;
    // It has vorq's standard descriptors and no other.
    for (int i = 0; i < 200 && !home.exists("fds"); ++i) ::usleep(10000);
    EXPECT_EQ(home.read("fds"), "0\n1\n2\n");
}

TEST(Shell, DashboardFailsWhenTheOpenerCannotStart) {
    TempDir empty;
    RunOptions options;
    options.args = {"dashboard"};
    options.env["PATH"] = empty.str();
    const auto r = run_vorq(options);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "  \u25c9 Opening http://127.0.0.1:3000\n");
    EXPECT_EQ(r.err, "Error: No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace vorq::test
