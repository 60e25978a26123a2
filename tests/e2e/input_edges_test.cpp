// Black-box runs of vorq against hostile input: files that never end or are far too large, settings
// documents built to exhaust the TOML library, overlong lines, and control sequences hidden in
// settings and wallet files. Each must end in a clear error (exit code 1) or a clean report, fast,
// never in a crash or a terminal taken over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "process.hpp"

namespace vorq::test {
namespace {

// Each run's time limit; a run that passes it is reported as timed out instead of hanging the
// test.
constexpr std::chrono::milliseconds k_quick{20000};

// Runs vorq in the temporary HOME with that folder as the working directory, so relative paths
// such as "big.toml" resolve inside it.
RunResult run_in(const TempDir& home, std::vector<std::string> args, std::map<std::string, std::string> env = {},
                 std::chrono::milliseconds timeout = k_quick) {
    RunOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    options.timeout = timeout;
    options.cwd = home.str();
    return run_vorq_home(home, options);
}

// True when `text` holds nothing a terminal acts on: no C0 control but LF, no DEL, no C1 control.
bool inert(std::string_view text) {
    // Scans byte by byte. Bytes 0x80–0x9F on their own are UTF-8 continuation bytes, so they are
    // not treated as controls.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 controls other than LF, and DEL.
        if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
        // C1 controls U+0080–U+009F are encoded as 0xC2 followed by 0x80–0x9F; for example, U+009B
        // is C2 9B.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return false;
    }
    return true;
}

// Joins n copies of `part` with `glue` between them and none after the last, so ("a", 3, ".")
// gives "a.a.a".
std::string repeated(const std::string& part, std::size_t n, const std::string& glue) {
    std::string out;
    out.reserve(n * (part.size() + glue.size()));
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) out += glue;
        out += part;
    }
    return out;
}

TEST(InputEdges, EndlessAndOversizedFilesEndQuicklyWithTheCap) {
    TempDir home;
    home.write(".vorq/vorq.toml", loopback_config_toml());
    // A valid document one byte over the settings cap: refused before it is parsed.
    const std::string padding(1024 * 1024 - loopback_config_toml().size(), '#');
    home.write("big.toml", loopback_config_toml() + padding + "\n");
    home.write("fits.toml", loopback_config_toml() + std::string(padding.size() - 1, '#') + "\n");

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // /dev/zero and /dev/urandom never end, so only the size cap stops the settings read. Wallet
    // files are refused earlier, for not being regular files.
    const std::vector<Case> cases = {
        {{"--config", "/dev/zero", "config", "show"},
         "Error: Cannot read config: /dev/zero\n\nCaused by:\n    /dev/zero is larger than 1048576 bytes\n"},
        {{"--config", "/dev/urandom", "config", "show"},
         "Error: Cannot read config: /dev/urandom\n\nCaused by:\n    /dev/urandom is larger than 1048576 bytes\n"},
        {{"--config", "big.toml", "config", "show"},
         "Error: Cannot read config: big.toml\n\nCaused by:\n    big.toml is larger than 1048576 bytes\n"},
        // A wallet file must be a regular file: a device is refused before anything is read.
        {{"wallet", "info", "-w", "/dev/zero"}, "Error: read /dev/zero\n\nCaused by:\n    /dev/zero is not a regular file\n"},
        {{"wallet", "info", "-w", "/dev/urandom"},
         "Error: read /dev/urandom\n\nCaused by:\n    /dev/urandom is not a regular file\n"},
        {{"wallet", "export", "-w", "/dev/zero"},
         "Error: read /dev/zero\n\nCaused by:\n    /dev/zero is not a regular file\n"},
    };
    for (const Case& c : cases) {
        // Each case is labelled by its second and third arguments.
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const RunResult r = run_in(home, c.args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.err);
    }
    // A file of exactly 1048576 bytes is accepted, so the cap includes its own value.
    EXPECT_EQ(run_in(home, {"--config", "fits.toml", "config", "show"}).code, 0);
}

TEST(InputEdges, SettingsFromAPipeStillWork) {
    TempDir home;
    RunOptions options;
    options.args = {"--config", "/dev/stdin", "config", "show"};
    // A settings file named with --config may be a pipe; here it is the program's standard input.
    options.stdin_data = "[pool]\nhost = \"piped\"\nport = 7\n";
    const RunResult r = run_vorq_home(home, options);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("[pool]\nhost = \"piped\"\nport = 7\n"), std::string::npos);
}

TEST(InputEdges, APipeOrFolderAtVorqsOwnFilesIsRefusedAtOnce) {
    TempDir home;
    std::filesystem::create_directories(home.path() / ".vorq");
    const std::string settings = home.str() + "/.vorq/vorq.toml";
    // FIFOs stand at the default settings path and at w.json. Opening a FIFO for reading would
    // block until a writer appears, so it has to be refused.
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((home.path() / "w.json").c_str(), 0600), 0);
    // A folder whose name looks like a wallet file.
    std::filesystem::create_directories(home.path() / "folder.json");
    home.write("other.toml", loopback_config_toml());
    const std::string settings_refused = "Error: Cannot read config: " + settings + "\n\nCaused by:\n    " + settings +
                                         " is not a regular file\n";
    const auto wallet_refused = [](const std::string& path) {
        return "Error: read " + path + "\n\nCaused by:\n    " + path + " is not a regular file\n";
    };

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        // Every command reads the default file unless --config names another ...
        {{"config", "show"}, settings_refused},
        {{"config", "validate"}, settings_refused},
        {{"config", "set", "miner.threads", "2"}, settings_refused},
        {{"wallet", "address"}, settings_refused},
        {{"wallet", "tithe"}, settings_refused},
        // ... and a change of the settings always reads it.
        {{"--config", "other.toml", "config", "set", "miner.threads", "2"}, settings_refused},
        {{"--config", "other.toml", "wallet", "info", "-w", "w.json"}, wallet_refused("w.json")},
        {{"--config", "other.toml", "wallet", "export", "-w", "w.json"}, wallet_refused("w.json")},
        {{"--config", "other.toml", "wallet", "reveal", "-w", "w.json"}, wallet_refused("w.json")},
        {{"--config", "other.toml", "wallet", "info", "-w", "folder.json"}, wallet_refused("folder.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // A 10 s limit, so a run that blocks on one of the FIFOs shows up as a time-out.
        const RunResult r = run_in(home, c.args, {}, std::chrono::milliseconds(10000));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.err);
    }

    // --set-default: the wallet is written, then the settings change refuses the pipe.
    const RunResult made = run_in(home, {"--config", "other.toml", "wallet", "new", "--out", "new.json", "--set-default"},
                                  {}, std::chrono::milliseconds(10000));
    EXPECT_FALSE(made.timed_out);
    EXPECT_EQ(made.code, 1);
    EXPECT_EQ(made.err, settings_refused);
    // The wallet is created before the settings change reaches the FIFO.
    EXPECT_TRUE(home.exists("new.json"));

    // With another settings file named, commands that do not change the settings never read the pipe.
    const RunResult shown = run_in(home, {"--config", "other.toml", "config", "show"}, {}, std::chrono::milliseconds(10000));
    EXPECT_EQ(shown.code, 0) << shown.err;
}

TEST(InputEdges, SettingsThroughProcessSubstitutionStillWork) {
    TempDir home;
    std::filesystem::create_directories(home.path() / ".vorq");
    // A FIFO stands at the default path, but since --config names another file, `config show` must
    // not read it.
    ASSERT_EQ(::mkfifo((home.path() / ".vorq" / "vorq.toml").c_str(), 0600), 0);
    RunOptions options;
    // bash runs vorq as "$0", and <( ) hands it a pipe path to read the settings from.
    options.args = {"-c", "\"$0\" --config <(printf '[pool]\\nhost = \"substituted\"\\nport = 7\\n') config show",
                    vorq_binary()};
    options.env = {{"HOME", home.str()}};
    options.timeout = std::chrono::milliseconds(10000);
    const RunResult r = run_program("/bin/bash", options);
    EXPECT_FALSE(r.timed_out);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("[pool]\nhost = \"substituted\"\nport = 7\n"), std::string::npos) << r.out;
}

TEST(InputEdges, HostileSettingsDocumentsAreRefusedWithoutACrash) {
    TempDir home;
    struct Case {
        std::string name, document, description;
    };
    // Keys of 150000 or 50000 parts and nesting 100000 deep, against limits of 32, plus headers
    // with a control byte, no closing bracket, or a comment inside. Each description is the part
    // of the parse error the case must show.
    const std::vector<Case> cases = {
        {"dotted-key", repeated("a", 150000, ".") + " = 1\n", "dotted key with more than 32 parts"},
        {"header", "[" + repeated("a", 150000, ".") + "]\n", "dotted key with more than 32 parts"},
        {"array-header", "[[" + repeated("\"a\"", 50000, " . ") + "]]\n", "dotted key with more than 32 parts"},
        {"control-header", "[\x01]\n", "expected bare key starting character or string delimiter, saw '\\u{1}'"},
        {"open-header", "[node]\n[\n", "expected bare key starting character or string delimiter, saw '\\u{a}'"},
        {"comment-header", "[ #]\n", "expected bare key starting character or string delimiter, saw '#'"},
        {"nested-arrays", "x = " + std::string(100000, '[') + std::string(100000, ']') + "\n",
         "arrays and tables nested deeper than 32 levels"},
        {"nested-tables", "x = " + repeated("{a=", 100000, "") + "1" + std::string(100000, '}') + "\n",
         "arrays and tables nested deeper than 32 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home.write(c.name + ".toml", c.document);
        const RunResult r = run_in(home, {"--config", c.name + ".toml", "config", "show"});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.starts_with("Error: Invalid config: " + c.name + ".toml\n\nCaused by:\n    TOML parse error"))
            << r.err.substr(0, 400);
        EXPECT_NE(r.err.find(c.description), std::string::npos) << r.err.substr(0, 400);
        // Even for a key of 150000 parts, the error stays under 1000 bytes, so the quoted input
        // must be cut.
        EXPECT_LT(r.err.size(), 1000u);
    }
    // Keys, headers and nesting well inside the limits, with dots and brackets inside strings,
    // are the library's to read.
    const std::string fine = "[\"a.b.c\".'d[e]'.f]\nx = [[1.5, \"[[[.]]]\"], {y = '...'}]\n[node]\nrpc_host = \"h.h.h.h\"\n"
                             "rpc_port = 1\np2p_port = 2\n";
    home.write("fine.toml", fine);
    const RunResult ok = run_in(home, {"--config", "fine.toml", "config", "show"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_NE(ok.out.find("rpc_host = \"h.h.h.h\""), std::string::npos);
}

TEST(InputEdges, LongLinesAreCutAroundTheMarker) {
    TempDir home;
    // An unquoted value of 100000 x's fails to parse at the first x.
    home.write("long.toml", "[node]\nrpc_host = " + std::string(100000, 'x') + "\n");
    const RunResult r = run_in(home, {"--config", "long.toml", "config", "show"});
    EXPECT_EQ(r.code, 1);
    EXPECT_LT(r.err.size(), 600u) << r.err.size();
    // The line is cut to 120 characters: "rpc_host = " (11) plus 109 x's, then "…".
    const std::string line = "    2 | rpc_host = " + std::string(109, 'x') + "\u2026\n";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    // Content starts after "| ". Counting that one space, there are 12 spaces before the caret, so
    // it sits at content column 11, under the first x.
    EXPECT_NE(r.err.find("\n      |            ^\n"), std::string::npos) << r.err;

    // Far into the line, the window starts 40 characters before the marker.
    home.write("far.toml", std::string(3000, 'z') + " 1 " + std::string(3000, 'y') + "\n");
    const RunResult far = run_in(home, {"--config", "far.toml", "config", "show"});
    EXPECT_EQ(far.code, 1);
    EXPECT_LT(far.err.size(), 600u) << far.err.size();
    // The marker at "1" is in column 3001. The window shows the 40 characters before it (39 z's
    // and the space) after a leading "…", then "1", a space and 78 y's: 120 characters in all.
    EXPECT_NE(far.err.find("    1 | \u2026" + std::string(39, 'z') + " 1 " + std::string(78, 'y') + "\u2026\n"),
              std::string::npos)
        << far.err;
    // The caret is 41 columns into the line, under "1".
    EXPECT_NE(far.err.find("\n      | " + std::string(41, ' ') + "^\n"), std::string::npos) << far.err;
}

TEST(InputEdges, ControlSequencesFromSettingsAndWalletFilesNeverReachTheTerminal) {
    TempDir home;
    // These are TOML escapes for an ESC ] 0;x BEL sequence, an ESC [2J sequence and the C1 control
    // U+009B, so the controls reach vorq only once it has read the file.
    const std::string hostile = "\\u001b]0;x\\u0007\\u001b[2J\\u009b";
    home.write("status.toml",
               "[cli]\nauto_update_check = false\n[agent]\nurl = \"http://127.0.0.1:1/" + hostile +
                   "\"\nmodel = \"m\"\n[topology.core]\nrpc_host = \"127.0.0.1" + hostile +
                   "\"\nrpc_port = 1\np2p_port = 1\npool_host = \"127.0.0.1\"\npool_port = 1\n"
                   "[topology.edge]\nrpc_host = \"127.0.0.1\"\nrpc_port = 1\np2p_port = 1\npool_host = \"127.0.0.1" +
                   hostile + "\"\npool_port = 1\n");
    const RunResult status = run_in(home, {"--config", "status.toml", "status"});
    EXPECT_EQ(status.code, 0) << status.err;
    // Each of the four control characters (ESC, BEL, ESC, U+009B) becomes one U+FFFD, and the
    // printable text between them stays.
    EXPECT_NE(status.out.find("Core node    127.0.0.1\uFFFD]0;x\uFFFD\uFFFD[2J\uFFFD:1 \u2014 "), std::string::npos)
        << status.out;
    EXPECT_TRUE(inert(status.out));

    // The hostile text goes into backend, profile and ssh_key, which validate reports on.
    home.write("validate.toml", "[miner]\nwallet = \"\"\nbtc_wallet = \"\"\nthreads = \"auto\"\nbackend = \"" + hostile +
                                    "\"\nprofile = \"" + hostile + "\"\n[deploy]\ndefault_server = \"edge\"\nssh_key = \"/k" +
                                    hostile + "\"\nssh_user = \"root\"\n");
    const RunResult validate = run_in(home, {"--config", "validate.toml", "config", "validate"});
    EXPECT_EQ(validate.code, 1);
    EXPECT_NE(validate.out.find("unsupported value"), std::string::npos) << validate.out;
    EXPECT_TRUE(inert(validate.out));
    // Standard error is checked as well as standard output.
    EXPECT_TRUE(inert(validate.err));

    home.write("wallet.json",
               "{\"format\":\"vorq_wallet_ed25519\",\"format_version\":1,\"public_key_hex\":\"pk\",\"address\":\"a\","
               "\"mnemonic_present\":false,\"encryption\":{\"algorithm\":\"" +
                   hostile +
                   "\",\"salt_hex\":\"00\",\"nonce_hex\":\"00\",\"ciphertext_hex\":\"00\",\"pbkdf2_iterations\":1},"
                   "\"created_at_utc\":\"c\"}");
    const RunResult reveal =
        run_in(home, {"wallet", "reveal", "-w", "wallet.json", "--password-env", "PW"}, {{"PW", "pw"}});
    EXPECT_EQ(reveal.code, 1);
    // The refusal quotes the algorithm name with the same replacements as the status output.
    EXPECT_EQ(reveal.err,
              "Error: unsupported wallet encryption algorithm: \uFFFD]0;x\uFFFD\uFFFD[2J\uFFFD\n");
}

}  // namespace
}  // namespace vorq::test
