// The completion scripts loaded into the real shells from Debian: bash (with bash-completion), zsh,
// fish and elvish complete a partial command line, as an operator's Tab would, and offer the right
// commands, options and values. The scripts under test are what `vorq completions SHELL` printed,
// saved to a file unchanged. PowerShell is not on Debian; its script is checked as text.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "cli.hpp"
#include "completions/completion_scripts.hpp"
#include "process.hpp"

namespace vorq::test {
namespace {

struct Candidate {
    std::string word;
    std::string description;  // empty where the shell shows none (bash)
};

RunResult vorq_with(std::vector<std::string> args, const TempDir* home = nullptr) {
    RunOptions options;
    options.args = std::move(args);
    return home != nullptr ? run_vorq_home(*home, options) : run_vorq(options);
}

std::string harness(const std::string& name) { return std::string(VORQ_SOURCE_DIR) + "/tests/completions/harness/" + name; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string without_sgr(const std::string& text) { return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), ""); }

// Runs one shell's completion of `line` (cursor at its end) with `script` loaded, in `cwd`.
class ShellDriver {
public:
    explicit ShellDriver(Shell shell) : m_shell(shell) {
        if (m_shell == Shell::zsh) {
            // compinit scans every completion function once into a dump file, then reuses it.
            m_zsh_dump = m_home.path() / "zcompdump";
            const auto r = run("/usr/bin/zsh", {"-f", "-c", "autoload -Uz compinit && compinit -u -d \"$1\"", "zsh",
                                                m_zsh_dump.string()},
                               m_home.str());
            EXPECT_EQ(r.code, 0) << r.err;
        }
    }

    std::vector<Candidate> complete(const std::string& script, const std::string& line, const std::string& cwd) const {
        RunResult r;
        switch (m_shell) {
            case Shell::bash:
                r = run("/usr/bin/bash", {"--norc", "--noprofile", harness("complete.bash"), script, line}, cwd);
                break;
            case Shell::zsh:
                r = run("/usr/bin/zsh", {"-f", harness("complete.zsh"), script, line, m_zsh_dump.string()}, cwd);
                break;
            case Shell::fish:
                r = run("/usr/bin/fish", {"--no-config", "-c", "source $argv[1]; complete -C $argv[2]", script, line},
                        cwd);
                break;
            case Shell::elvish: return complete_elvish(script, line, cwd);
            case Shell::powershell: ADD_FAILURE() << "no PowerShell here"; break;
        }
        EXPECT_EQ(r.code, 0) << line << "\n" << r.err;
        EXPECT_EQ(r.err, "") << line;
        return parse(r.out);
    }

private:
    RunResult run(const std::string& program, std::vector<std::string> args, const std::string& cwd) const {
        RunOptions options;
        options.args = std::move(args);
        options.env = {{"HOME", m_home.str()}, {"TERM", "xterm"}};
        options.cwd = cwd;
        options.timeout = std::chrono::seconds(30);
        return run_program(program, options);
    }

    // elvish has its line editor, and with it the completion module, only when interactive on a
    // terminal: `script` gives it a pseudo-terminal, and the harness runs as its rc file.
    std::vector<Candidate> complete_elvish(const std::string& script, const std::string& line,
                                           const std::string& cwd) const {
        std::string words;
        for (char c : line) words += c == ' ' ? '\n' : c;
        const std::string out = (m_home.path() / "candidates").string();
        RunOptions options;
        options.args = {"-qec", "elvish -rc '" + harness("complete.elv") + "'", "/dev/null"};
        options.env = {{"HOME", m_home.str()}, {"TERM", "xterm"}, {"VORQ_SCRIPT", script}, {"VORQ_WORDS", words},
                       {"VORQ_OUT", out}};
        options.cwd = cwd;
        options.timeout = std::chrono::seconds(30);
        const auto r = run_program("/usr/bin/script", options);
        EXPECT_EQ(r.code, 0) << line << "\n" << r.out << r.err;
        const std::string written = m_home.read("candidates");
        EXPECT_FALSE(written.starts_with("error: ")) << line << "\n" << written;
        auto candidates = parse(without_sgr(written));
        for (Candidate& c : candidates) {  // the display is the word, two spaces and the help
            if (!c.description.starts_with(c.word + "  ")) continue;
            c.description.erase(0, c.word.size() + 2);
        }
        return candidates;
    }

    static std::vector<Candidate> parse(const std::string& out) {
        std::vector<Candidate> candidates;
        for (const std::string& line : lines_of(out)) {
            const auto tab = line.find('\t');
            candidates.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
        }
        return candidates;
    }

    Shell m_shell;
    TempDir m_home;
    std::filesystem::path m_zsh_dump;
};

std::set<std::string> words_of(const std::vector<Candidate>& candidates) {
    std::set<std::string> words;
    for (const Candidate& c : candidates) words.insert(c.word);
    return words;
}

struct ShellCase {
    Shell shell;
    const char* name;  // the word of `vorq completions`
};

class ShellCompletion : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellCompletion, CompletesCommandsOptionsAndValues) {
    TempDir dir;
    const auto printed = vorq_with({"completions", GetParam().name});
    ASSERT_EQ(printed.code, 0) << printed.err;
    const std::string script = dir.write("script", printed.out).string();
    // The working directory of the shells holds one file, for the values that take any text.
    dir.write("work/settings.toml", "");
    const std::string cwd = (dir.path() / "work").string();

    // After the program name: every top-level command of the tree the parser uses.
    std::set<std::string> top_level;
    const auto root = build_cli_command();
    for (const CLI::App* command : root->get_subcommands([](const CLI::App*) { return true; }))
        top_level.insert(command->get_name());
    ASSERT_TRUE(top_level.contains("bright-fold") && top_level.contains("completions") && top_level.contains("help"));

    struct Case {
        const char* line;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"vorq ", top_level},
        {"vorq no", {"node"}},
        {"vorq node web", {"websocket"}},
        {"vorq node websocket ", {"subscribe", "unsubscribe", "listen", "help"}},
        {"vorq mine dcr st", {"start", "stop", "status"}},
        {"vorq wallet new --pa", {"--passphrase", "--password-env"}},
        {"vorq node websocket listen --h", {"--help", "--host"}},
        {"vorq completions ", {"bash", "elvish", "fish", "powershell", "zsh"}},
        {"vorq completions f", {"fish"}},
        {"vorq --config cfg.toml node web", {"websocket"}},
        {"vorq --config node ", top_level},  // "node" is the option's value here
        {"vorq node status --config ", {"settings.toml"}},
        {"vorq node status --conf", {"--config"}},
        {"vorq help br", {"bridge", "bright-fold"}},
        {"vorq completions bash ", {}},
        {"vorq status ", {}},
    };
    const ShellDriver shell(GetParam().shell);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(words_of(shell.complete(script, c.line, cwd)), c.expected);
    }
}

// Help texts may hold any character; each shell must get them back exactly (on one line).
TEST_P(ShellCompletion, HelpTextsAndWordsSurviveQuoting) {
    const std::string tricky = "it's \"quoted\" \\ $HOME `id` $(id) \u2018smart\u2019 {x} [y] *?; |&<> # %s ~\tend";
    const std::string shown = "it's \"quoted\" \\ $HOME `id` $(id) \u2018smart\u2019 {x} [y] *?; |&<> # %s ~ end";
    const std::set<std::string> odd_words = {"it's", "$HOME", "a\"b", "x\\y", "*"};

    auto root = std::make_unique<CLI::App>("", "vorq");
    CLI::App* odd = add_leaf_command(*root, "odd", tricky);
    add_text_option(*odd, "note", tricky, std::nullopt);
    add_choice_positional(*odd, "mood", tricky, {odd_words.begin(), odd_words.end()}, Required::no);
    finish_grammar(*root);
    TempDir dir;
    const std::string script = dir.write("script", completion_script(GetParam().shell, *root)).string();
    const ShellDriver shell(GetParam().shell);
    const std::string described = GetParam().shell == Shell::bash ? "" : shown;  // bash shows no help

    const auto command = shell.complete(script, "vorq o", dir.str());
    ASSERT_EQ(command.size(), 1u);
    EXPECT_EQ(command[0].word, "odd");
    EXPECT_EQ(command[0].description, described);
    const auto option = shell.complete(script, "vorq odd --no", dir.str());
    ASSERT_EQ(option.size(), 1u);
    EXPECT_EQ(option[0].word, "--note");
    EXPECT_EQ(option[0].description, described);
    EXPECT_EQ(words_of(shell.complete(script, "vorq odd ", dir.str())), odd_words);
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellCompletion,
                         ::testing::Values(ShellCase{Shell::bash, "bash"}, ShellCase{Shell::zsh, "zsh"},
                                           ShellCase{Shell::fish, "fish"}, ShellCase{Shell::elvish, "elvish"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorq::test
