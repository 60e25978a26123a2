// Black-box runs of the `config` commands on real files in a temporary HOME, alone and several at
// once against one HOME.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "config/config.hpp"
#include "process.hpp"

namespace vorq::test {
namespace {

// Runs vorq with the temporary HOME and waits for it to finish; every other option keeps its
// default.
RunResult run_in(const TempDir& home, std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    return run_vorq_home(home, options);
}

// Builds the options without running anything, so that two processes can be started against the
// same HOME at once. HOME is set in the environment here.
RunOptions options_in(const TempDir& home, std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.env = {{"HOME", home.str()}};
    return options;
}

// The settings as the file holds them now.
Config settings_in(const TempDir& home) {
    // A load error fails the test, but a default Config is still returned so the caller can go on.
    const Result<Config> loaded = load_config(home.str() + "/.vorq/vorq.toml");
    EXPECT_TRUE(loaded.ok()) << loaded.error().report();
    return loaded.ok() ? loaded.value() : Config{};
}

// Counts newline bytes only, so a last line without a newline is not counted.
std::size_t count_lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(ConfigCommand, ShowWithoutFilePrintsTheDefaultDocumentAndAnEmptyLine) {
    TempDir home;
    const auto r = run_in(home, {"config", "show"});
    ASSERT_EQ(r.code, 0) << r.err;
    // 60 lines, counting the empty line printed after the document.
    EXPECT_EQ(count_lines(r.out), 60u);
    EXPECT_TRUE(r.out.starts_with("[node]\nrpc_host = \"127.0.0.1\"\n"));
    EXPECT_NE(r.out.find("\n[ombrix]\n"), std::string::npos);
    // The defaults print as the long digits of single-precision 0.7 and 0.9 widened to double.
    EXPECT_NE(r.out.find("temperature = 0.699999988079071\ntop_p = 0.8999999761581421\n"), std::string::npos);
    // The document's own final newline, then the empty line.
    EXPECT_TRUE(r.out.ends_with("\n\n"));
    EXPECT_FALSE(home.exists(".vorq"));  // reading never creates anything
}

TEST(ConfigCommand, SetWritesTheDefaultFileAndReadsBack) {
    TempDir home;
    // Leading and trailing spaces are kept as typed. The echo shows two spaces after "=" and one
    // at the end.
    const auto set = run_in(home, {"config", "set", "miner.wallet", " my wallet "});
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(set.out, "\u2713 miner.wallet =  my wallet \n");
    const auto show = run_in(home, {"config", "show"});
    EXPECT_NE(show.out.find("wallet = \" my wallet \"\n"), std::string::npos);
    // show prints the file byte for byte plus one newline.
    EXPECT_EQ(home.read(".vorq/vorq.toml") + "\n", show.out);
}

// The echo is cleaned for the terminal; the file, and `config show` with it, keep the value as typed.
TEST(ConfigCommand, SetEchoesTheValueCleaned) {
    TempDir home;
    // The value holds an ESC and a BEL byte.
    const auto set = run_in(home, {"config", "set", "miner.wallet", "a\x1b[31mb\x07"});
    ASSERT_EQ(set.code, 0) << set.err;
    // In the echo, each control byte becomes U+FFFD, while the printable "[31m" stays.
    EXPECT_EQ(set.out, "\u2713 miner.wallet = a\uFFFD[31mb\uFFFD\n");
    const std::string file = home.read(".vorq/vorq.toml");
    EXPECT_NE(file.find("\nwallet = \"a\\u001B[31mb\\u0007\"\n"), std::string::npos) << file;
    EXPECT_EQ(run_in(home, {"config", "show"}).out, file + "\n");
}

TEST(ConfigCommand, SetUnderAnotherConfigStillWritesTheDefaultFile) {
    TempDir home;
    const auto other = home.write("other.toml", "[pool]\nhost = \"other\"\nport = 1\n");
    const auto r = run_in(home, {"--config", other.string(), "config", "set", "pool.port", "3333"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(home.read("other.toml"), "[pool]\nhost = \"other\"\nport = 1\n");
    // The default file is written from the built-in defaults, with the host from the
    // build-supplied VORQ_EXPECTED_EDGE, not from other.toml's "other".
    EXPECT_NE(home.read(".vorq/vorq.toml").find("[pool]\nhost = \"" VORQ_EXPECTED_EDGE "\"\nport = 3333\n"),
              std::string::npos);
    // path is always the default file; show reads the other one.
    EXPECT_EQ(run_in(home, {"--config", other.string(), "config", "path"}).out, home.str() + "/.vorq/vorq.toml\n");
    // show follows --config, unlike set and path.
    EXPECT_NE(run_in(home, {"--config", other.string(), "config", "show"}).out.find("host = \"other\""),
              std::string::npos);
}

TEST(ConfigCommand, BadInputLeavesTheFileUntouched) {
    TempDir home;
    const std::string original = "# mine\n[node]\nrpc_host = \"h\"\nrpc_port = 1\np2p_port = 2\n";
    home.write(".vorq/vorq.toml", original);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Only the start of the unknown-key message is compared, because the list of valid keys
    // follows it. 70000 is out of range for the port, a leading space is not trimmed for numbers,
    // and only lowercase true/false count.
    const Case cases[] = {
        {{"config", "set", "nosuch.key", "1"}, "Error: Unknown config key: nosuch.key. Valid keys: node.rpc_host, "},
        {{"config", "set", "node.rpc_port", "70000"}, "Error: number too large to fit in target type\n"},
        {{"config", "set", "node.rpc_port", " 1"}, "Error: invalid digit found in string\n"},
        {{"config", "set", "node.rpc_port", ""}, "Error: cannot parse integer from empty string\n"},
        {{"config", "set", "ombrix.top_p", "x"}, "Error: invalid float literal\n"},
        {{"config", "set", "cli.auto_update_check", "True"}, "Error: provided string was not `true` or `false`\n"},
    };
    for (const auto& c : cases) {
        const auto r = run_in(home, c.args);
        // The key being set names the failing case.
        EXPECT_EQ(r.code, 1) << c.args[2];
        EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
        EXPECT_TRUE(r.out.empty());
        // The file is compared after every case, so the first input that changes it fails at that
        // case.
        EXPECT_EQ(home.read(".vorq/vorq.toml"), original);
    }
}

TEST(ConfigCommand, HostileFileGivesAClearErrorAndStaysUntouched) {
    TempDir home;
    // rpc_port is a string, not a number. So even setting an unrelated key is refused, because the
    // whole file must load first.
    const std::string hostile = "[node]\nrpc_host = \"h\"\nrpc_port = \"8443\"\np2p_port = 1\n";
    home.write(".vorq/vorq.toml", hostile);
    const auto r = run_in(home, {"config", "set", "miner.wallet", "x"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: Invalid config: " + home.str() + "/.vorq/vorq.toml\n\nCaused by:\n")) << r.err;
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
    EXPECT_EQ(home.read(".vorq/vorq.toml"), hostile);
}

TEST(ConfigCommand, UnwritableSettingsFolderIsAnErrorAndKeepsTheFile) {
    if (::geteuid() == 0) {
        // root writes through permission bits; a folder in the way (a file named .vorq) fails for everyone.
        TempDir home;
        home.write(".vorq", "not a folder");
        const auto r = run_in(home, {"config", "set", "miner.wallet", "x"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
        EXPECT_EQ(home.read(".vorq"), "not a folder");
        return;
    }
    TempDir home;
    home.write(".vorq/vorq.toml", "");
    ::chmod((home.str() + "/.vorq").c_str(), 0500);
    const auto r = run_in(home, {"config", "set", "miner.wallet", "x"});
    EXPECT_EQ(r.code, 1);
    // The empty file must stay as it was, not be replaced or truncated.
    EXPECT_EQ(home.read(".vorq/vorq.toml"), "");
}

// A link at the settings path stays a link: the file where it points is replaced, or made when
// there is none yet; links that loop fail the command with the path in the error.
TEST(ConfigCommand, SetKeepsALinkAtTheSettingsPath) {
    struct Case {
        std::string name;
        std::string points_to;  // the link's own text, relative to ~/.vorq
        std::string existing;   // what the file it points to held, "" when there is none
        std::string written;    // that file, relative to HOME, when the command succeeds
    };
    // "to a link to nothing yet" follows dotfiles/current to dotfiles/vorq.toml, which does not
    // exist yet. "loop" points at .vorq/loop, which points back at the settings link itself.
    const Case cases[] = {
        {"to a file", "../dotfiles/vorq.toml", "[dao]\nport = 1\n", "dotfiles/vorq.toml"},
        {"to nothing yet", "../dotfiles/vorq.toml", "", "dotfiles/vorq.toml"},
        {"to a link to nothing yet", "../dotfiles/current", "", "dotfiles/vorq.toml"},
        {"round in a loop", "loop", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::filesystem::path settings = home.path() / ".vorq/vorq.toml";
        std::filesystem::create_directories(home.path() / ".vorq");
        std::filesystem::create_directories(home.path() / "dotfiles");
        // The link text is relative, so it resolves from ~/.vorq.
        std::filesystem::create_symlink(c.points_to, settings);
        // Both helper links are made in every case, even where the case does not go through them.
        std::filesystem::create_symlink("vorq.toml", home.path() / "dotfiles/current");
        std::filesystem::create_symlink("vorq.toml", home.path() / ".vorq/loop");
        if (!c.existing.empty()) home.write("dotfiles/vorq.toml", c.existing);

        const auto r = run_in(home, {"config", "set", "pool.port", "3333"});
        EXPECT_TRUE(std::filesystem::is_symlink(settings));
        // The link's text is unchanged, so the write went through the link and did not replace it
        // with a file.
        EXPECT_EQ(std::filesystem::read_symlink(settings), c.points_to);
        if (c.written.empty()) {
            EXPECT_EQ(r.code, 1);
            // The whole error is compared: the settings path, then the system's text and number
            // for a link loop.
            EXPECT_EQ(r.err, "Error: " + settings.string() + ": Too many levels of symbolic links (os error 40)\n");
            // Nothing is written anywhere for a loop.
            EXPECT_FALSE(home.exists("dotfiles/vorq.toml"));
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "\u2713 pool.port = 3333\n");
        const Config written = settings_in(home);
        EXPECT_EQ(written.pool.port, 3333);
        if (!c.existing.empty()) {
            EXPECT_EQ(written.dao.port, 1);  // the rest read from the old file
        }
        // symlink_status does not follow links, so the target must itself be a regular file, not
        // one more link.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(home.path() / c.written)));
    }
}

TEST(ConfigCommand, ValidateReportsWarningsErrorsAndTheVerdict) {
    TempDir home;
    // Two errors (a blank rpc_host and rpc_port 0) and one warning: the ssh_key points at a file
    // that does not exist.
    home.write(".vorq/vorq.toml", "[node]\nrpc_host = \" \"\nrpc_port = 0\np2p_port = 1\n\n"
                                  "[deploy]\ndefault_server = \"edge\"\nssh_key = \"~/nokey\"\nssh_user = \"root\"\n");
    const auto r = run_in(home, {"config", "validate"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: Config validation failed with 2 error(s)\n");
    EXPECT_NE(r.out.find("\n  Config Validation\n"), std::string::npos);
    // The "~" in ssh_key is shown expanded to HOME.
    const auto warn = r.out.find("  \u26a0 deploy.ssh_key does not exist on disk: " + home.str() + "/nokey\n");
    const auto err1 = r.out.find("  \u2717 node.rpc_host must not be empty\n");
    const auto err2 = r.out.find("  \u2717 node.rpc_port must be greater than 0\n");
    ASSERT_NE(warn, std::string::npos) << r.out;
    // The warning comes before the errors, and the errors come in this order.
    EXPECT_LT(warn, err1);
    EXPECT_LT(err1, err2);

    // With the key file present and no errors left, validate succeeds.
    home.write("nokey", "");
    home.write(".vorq/vorq.toml", "[deploy]\ndefault_server = \"edge\"\nssh_key = \"~/nokey\"\nssh_user = \"root\"\n");
    const auto ok = run_in(home, {"config", "validate"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_TRUE(ok.out.ends_with("  \u2713 Config is valid\n"));
}

TEST(ConfigCommand, PathNeedsAHome) {
    RunOptions options;
    options.args = {"config", "path"};
    options.unset = {"HOME"};
    TempDir dir;
    // The args are replaced with a --config file. Even so, path still needs HOME, because it
    // always names the default file.
    options.args = {"--config", dir.write("v.toml", "").string(), "config", "path"};
    const auto r = run_vorq(options);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: Cannot determine home directory\n");
}

// Each of 30 rounds starts two processes at once that change different keys. Both changes must
// survive, which holds only if each read, change and write of the file runs alone.
TEST(ConfigCommand, ChangesRunningAtOnceLoseNoUpdate) {
    TempDir home;
    home.write(".vorq/vorq.toml", loopback_config_toml());
    constexpr int k_pairs = 30;
    for (int i = 0; i < k_pairs; ++i) {
        const std::string threads = std::to_string(100 + i);
        const std::string port = std::to_string(2000 + i);
        RunningProgram first(vorq_binary(), options_in(home, {"config", "set", "miner.threads", threads}));
        RunningProgram second(vorq_binary(), options_in(home, {"config", "set", "bridge.port", port}));
        // Each process gets up to 30 s to finish.
        const RunResult a = first.finish(std::chrono::seconds(30));
        const RunResult b = second.finish(std::chrono::seconds(30));
        ASSERT_EQ(a.code, 0) << a.err;
        ASSERT_EQ(b.code, 0) << b.err;
        EXPECT_EQ(a.out, "\u2713 miner.threads = " + threads + "\n");
        EXPECT_EQ(b.out, "\u2713 bridge.port = " + port + "\n");
        const Config settings = settings_in(home);
        // threads compares as text, so the setting is held as a string.
        ASSERT_EQ(settings.miner.threads, threads) << "pair " << i;
        ASSERT_EQ(settings.bridge.port, 2000 + i) << "pair " << i;
    }
}

TEST(ConfigCommand, AWriterThatCannotGetTheLockGivesUpAndWritesNothing) {
    TempDir home;
    home.write(".vorq/vorq.toml", loopback_config_toml());
    // The lock is a separate file next to the settings file, with ".lock" appended to its name.
    const std::string lock = home.str() + "/.vorq/vorq.toml.lock";
    // Another process holds the lock for the whole test.
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // LOCK_NB makes the test fail at once instead of waiting if it cannot take the lock itself.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string refusal =
        "Error: Cannot lock the settings: " + lock + " is held by another process (waited 50 ms)\n";

    RunOptions set = options_in(home, {"config", "set", "bridge.port", "2000"});
    // Runs the lock-testing binary with a 50 ms wait. The refusal text expects that wait to show
    // up as "waited 50 ms".
    set.env["VORQ_TESTING_CONFIG_LOCK_WAIT_MS"] = "50";
    const RunResult r = run_program(VORQ_LOCK_TESTING_BINARY, set);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(r.out, "");
    // Nothing was written while the lock was held elsewhere.
    EXPECT_EQ(home.read(".vorq/vorq.toml"), loopback_config_toml());

    // --set-default stores the address through the same lock: the wallet is written, the setting not.
    RunOptions made = options_in(home, {"wallet", "new", "--out", home.str() + "/w.json", "--set-default"});
    made.env["VORQ_TESTING_CONFIG_LOCK_WAIT_MS"] = "50";
    const RunResult w = run_program(VORQ_LOCK_TESTING_BINARY, made);
    EXPECT_EQ(w.code, 1);
    EXPECT_EQ(w.err, refusal);
    // The wallet file is written before the settings lock is tried, so it stays even though the
    // command fails.
    EXPECT_TRUE(home.exists("w.json"));
    EXPECT_EQ(home.read(".vorq/vorq.toml"), loopback_config_toml());
    ::close(held);

    // Released, the same change goes through.
    const RunResult after = run_program(VORQ_LOCK_TESTING_BINARY, set);
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(settings_in(home).bridge.port, 2000);
}

}  // namespace
}  // namespace vorq::test
