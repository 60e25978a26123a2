// Black-box runs of `vorq completions`: what it prints for each shell, what it refuses, and the
// PowerShell script (no PowerShell on Debian) checked as text.
#include <gtest/gtest.h>

#include "cli.hpp"
#include "completions/completion_scripts.hpp"
#include "process.hpp"

namespace vorq::test {
namespace {

// Runs the vorq binary with these arguments. When a TempDir is given it serves as the home through
// run_vorq_home; otherwise run_vorq is used.
RunResult vorq_with(std::vector<std::string> args, const TempDir* home = nullptr) {
    RunOptions options;
    options.args = std::move(args);
    return home != nullptr ? run_vorq_home(*home, options) : run_vorq(options);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each shell's script must open with its own first line and hold the line that registers the
// completion function with that shell, with exit code 0 and nothing on stderr.
TEST(CompletionsCommand, EachShellGetsItsScriptAndNothingElse) {
    struct Case {
        const char* shell;
        const char* first_line;
        const char* registration;
    };
    const Case cases[] = {
        {"bash", "# bash completion for vorq\n", "\ncomplete -F _vorq vorq\n"},
        {"zsh", "#compdef vorq\n", "compdef _vorq vorq\n"},
        {"fish", "# fish completion for vorq\n", "\ncomplete -c vorq -f -a '(__vorq_complete)'\n"},
        {"powershell", "# PowerShell completion for vorq\n", "\nRegister-ArgumentCompleter -Native -CommandName 'vorq' "},
        {"elvish", "# elvish completion for vorq\n", "\nset edit:completion:arg-completer[vorq] = "},
    };
    for (const Case& c : cases) {
        // Tags every failure in this iteration with the shell's name, since the checks below are
        // the same for all five.
        SCOPED_TRACE(c.shell);
        const auto r = vorq_with({"completions", c.shell});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.starts_with(c.first_line));
        EXPECT_TRUE(has(r.out, c.registration));
        // Every shell's table names the commands in single quotes.
        EXPECT_TRUE(has(r.out, "'bright-fold'"));
        EXPECT_TRUE(has(r.out, "'completions'"));
        EXPECT_TRUE(has(r.out, "'vorq node websocket'"));
    }
}

// Four refused forms: no shell, an unknown shell, a shell in the wrong case, and an extra word.
// Each exits with 2, prints nothing to stdout and writes a message starting with "error: ".
TEST(CompletionsCommand, AMissingOrUnknownShellIsRefusedByTheParser) {
    const std::vector<std::vector<std::string>> refused = {
        {"completions"}, {"completions", "tcsh"}, {"completions", "Bash"}, {"completions", "bash", "zsh"}};
    for (const auto& args : refused) {
        // The last word tells the four cases apart in a failure report.
        SCOPED_TRACE(args.back());
        const auto r = vorq_with(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    }
}

// An unclosed table header in the file named by --config makes even completions exit with 1 and
// print no script.
TEST(CompletionsCommand, AnUnreadableConfigurationFailsItLikeEveryCommand) {
    TempDir home;
    const auto config = home.write("broken.toml", "[node\n");
    const auto r = vorq_with({"--config", config.string(), "completions", "bash"}, &home);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
}

// Checks the PowerShell tables as text: a command's subcommands, the choices of the SHELL
// positional, and the options that take a value.
TEST(CompletionsCommand, PowerShellScriptHoldsTheTableWithQuotesDoubled) {
    const auto r = vorq_with({"completions", "powershell"});
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(has(r.out, "    $commands['vorq node websocket'] = @{\n"
                           "        Subcommands = @('subscribe', 'unsubscribe', 'listen', 'help')\n"));
    EXPECT_TRUE(has(r.out, "    $choices['vorq completions SHELL'] = @('bash', 'elvish', 'fish', 'powershell', 'zsh')\n"));
    EXPECT_TRUE(has(r.out, "        ValueOptions = @('--config', '-o', '--out', '--words', '--passphrase', '--password-env')\n"));

    // Any of PowerShell's four single-quote characters is written twice inside a quoted word.
    auto root = std::make_unique<CLI::App>("", "vorq");
    // A one-command tree built here, apart from the real CLI, isolates the quoting. Double quotes,
    // $, backticks and the dash stay unchanged inside the single-quoted help word.
    add_leaf_command(*root, "odd", "it's \u2018a\u2019 \u201Ab\u201B \"c\" $d `e` \u2014 f");
    const std::string script = completion_script(Shell::powershell, *root);
    EXPECT_TRUE(has(script, "SubcommandHelp = @('it''s \u2018\u2018a\u2019\u2019 \u201A\u201Ab\u201B\u201B \"c\" $d `e` \u2014 f')"))
        << script;
}

}  // namespace
}  // namespace vorq::test
