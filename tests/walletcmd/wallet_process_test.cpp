// The wallet commands as a process: the secret values typed on the command line are gone from the
// process's argument list while it runs (the real binary, held at its first report line by a
// standard output that starts full, looked at through /proc/PID/cmdline, what ps shows), and a
// command that holds key material or a password is not dumpable, while one that works with
// addresses alone is (the entry run in a child of the test, which reads its own flag afterwards).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "entry.hpp"
#include "wallet_test_env.hpp"

namespace vorq::test {
namespace {

using nlohmann::json;

constexpr std::chrono::milliseconds k_wait{20000};
constexpr const char* k_pw_var = "VORQ_TEST_WALLET_PW";

// The argument bytes of a vorq started with `args`, as /proc shows them.
std::string cmdline_of(const std::vector<std::string>& args) {
    std::string bytes = vorq_binary() + '\0';
    for (const std::string& arg : args) {
        bytes += arg;
        bytes += '\0';
    }
    return bytes;
}

std::string x(std::size_t count) { return std::string(count, 'x'); }

TEST(WalletProcess, SecretValuesAreOverwrittenInTheArgumentsInEveryForm) {
    const std::string hex = k_rfc_secret;
    const std::string phrase = k_phrase;
    WalletEnv env;
    const std::string settings = (env.home.path() / ".vorq/vorq.toml").string();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;
        std::string public_key;
    };
    const Case cases[] = {
        {{"wallet", "import-secret-key", "--secret-key-hex", hex, "--out", "k.json"},
         {"wallet", "import-secret-key", "--secret-key-hex", x(64), "--out", "k.json"},
         k_rfc_public},
        {{"wallet", "import-secret-key", "--out=k.json", "--secret-key-hex=" + hex},
         {"wallet", "import-secret-key", "--out=k.json", "--secret-key-hex=" + x(64)},
         k_rfc_public},
        {{"wallet", "import-mnemonic", "--mnemonic", phrase, "--passphrase", "TREZOR", "-o=k.json"},
         {"wallet", "import-mnemonic", "--mnemonic", x(phrase.size()), "--passphrase", x(6), "-o=k.json"},
         k_phrase_public},
        {{"--config", settings, "wallet", "import-mnemonic", "--passphrase=TREZOR", "--mnemonic=" + phrase, "-o",
          "k.json"},
         {"--config", settings, "wallet", "import-mnemonic", "--passphrase=" + x(6), "--mnemonic=" + x(phrase.size()),
          "-o", "k.json"},
         k_phrase_public},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::filesystem::remove(env.file("k.json"));
        RunOptions options;
        options.args = c.args;
        options.env = {{"HOME", env.home.str()}};
        options.cwd = env.work().string();
        options.output_held = true;
        RunningProgram program(vorq_binary(), options);
        // It cannot end before the test reads its output: what /proc shows is the running process.
        const std::string expected = cmdline_of(c.shown);
        const auto deadline = std::chrono::steady_clock::now() + k_wait;
        std::string shown = proc_cmdline(program.pid());
        while (shown != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            shown = proc_cmdline(program.pid());
        }
        EXPECT_EQ(shown, expected);
        // The command itself had the whole value.
        const RunResult result = program.finish(k_wait);
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_NE(result.out.find("Wrote wallet  k.json"), std::string::npos) << result.out;
        EXPECT_EQ(json::parse(read_file(env.file("k.json"))).at("public_key_hex"), c.public_key);
    }
}

enum class Reports { drop_out, drop_out_and_err };

// Runs the entry in this child of the test as a freshly started `vorq args...`, with its reports
// dropped; `args` keeps the argument words as the entry left them. Returns its exit code.
int run_entry_here(std::vector<std::string>& args, Reports reports) {
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    if (reports == Reports::drop_out_and_err) ::dup2(null, STDERR_FILENO);
    args.insert(args.begin(), "vorq");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run_main(static_cast<int>(args.size()), argv.data());
}

// Runs the entry with `args` in this child of the test, its report lines dropped, and ends it with
// the process's dumpable flag as the exit code.
[[noreturn]] void exit_with_dumpable_flag(std::vector<std::string> args) {
    const int code = run_entry_here(args, Reports::drop_out);
    std::_Exit(code == 0 ? ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) : 100 + code);
}

TEST(WalletProcessDeathTest, OnlyCommandsWithKeyMaterialOrAPasswordTurnCoreDumpsOff) {
    WalletEnv env;
    const std::string wallet = env.file("e.json").string();
    const RunResult made = env.run({"wallet", "import-secret-key", "--secret-key-hex", k_rfc_secret, "--password-env",
                                    k_pw_var, "-o", wallet},
                                   {{k_pw_var, "pw"}});
    ASSERT_EQ(made.code, 0) << made.err;
    const EnvGuard home("HOME", env.home.str());
    const EnvGuard password(k_pw_var, "pw");
    struct Case {
        std::vector<std::string> args;
        int dumpable;
    };
    const Case cases[] = {
        {{"wallet", "import-secret-key", "--secret-key-hex=" + k_rfc_secret, "-o", env.file("i.json").string()}, 0},
        {{"wallet", "import-mnemonic", "--mnemonic", k_phrase, "-o", env.file("m.json").string()}, 0},
        {{"wallet", "new", "--password-env", k_pw_var, "-o", env.file("n.json").string()}, 0},
        {{"wallet", "reveal", "-w", wallet, "--password-env", k_pw_var}, 0},
        {{"wallet", "export", "-w", wallet}, 0},
        {{"wallet", "info", "-w", wallet}, 0},
        {{"wallet", "address"}, 1},
        {{"wallet", "tithe"}, 1},
        {{"config", "path"}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(exit_with_dumpable_flag(c.args), testing::ExitedWithCode(c.dumpable), "")
            << testing::PrintToString(c.args);
    }
}

// Runs the entry with `args` in this child of the test, its reports dropped, and ends it with 0
// when the line was rejected (code 2) with the process no longer dumpable and no word of its own
// argument list still holding a word of `secret` (its words are those between spaces); else with a
// code that names what failed.
[[noreturn]] void exit_with_rejection_checks(std::vector<std::string> args, const std::string& secret) {
    const int code = run_entry_here(args, Reports::drop_out_and_err);
    bool shown = false;
    std::istringstream words(secret);
    for (std::string word; words >> word;) {
        for (const std::string& arg : args) shown = shown || arg.find(word) != std::string::npos;
    }
    std::_Exit((code == 2 ? 0 : 1) | (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 2) | (shown ? 4 : 0));
}

// `args` followed by the words of the phrase but its first one: the phrase typed without quotes
// after an option word that ends with its first word.
std::vector<std::string> with_unquoted_phrase(std::vector<std::string> args) {
    std::istringstream words(k_phrase);
    std::string word;
    words >> word;
    while (words >> word) args.push_back(word);
    return args;
}

// A secret typed to a command that has no such option: the line is rejected, and still the value is
// overwritten in the arguments and core dumps go off, as for a secret the command takes.
TEST(WalletProcessDeathTest, ARejectedLineHoldingASecretStillHidesIt) {
    WalletEnv env;
    const EnvGuard home("HOME", env.home.str());
    const std::string first_word = k_phrase.substr(0, k_phrase.find(' '));
    struct Case {
        std::vector<std::string> args;
        std::string secret;
    };
    const Case cases[] = {
        {{"wallet", "new", "--secret-key-hex", k_rfc_secret}, k_rfc_secret},
        {{"wallet", "new", "--secret-key-hex=" + k_rfc_secret}, k_rfc_secret},
        {{"wallet", "info", "--mnemonic", k_phrase}, k_phrase},
        {{"wallet", "new", "--mnemonic=" + k_phrase}, k_phrase},
        {{"node", "status", "--passphrase", "TREZOR"}, "TREZOR"},
        // Declared where typed, on a line rejected for another reason.
        {{"wallet", "import-secret-key", "--secret-key-hex", k_rfc_secret, "--bogus"}, k_rfc_secret},
        // A phrase typed without quotes, where it is declared, on another command and in the "=" form.
        {with_unquoted_phrase({"wallet", "import-mnemonic", "--mnemonic", first_word}), k_phrase},
        {with_unquoted_phrase({"node", "status", "--mnemonic", first_word}), k_phrase},
        {with_unquoted_phrase({"node", "status", "--mnemonic=" + first_word}), k_phrase},
        // The name taken as the value of another option.
        {{"wallet", "new", "--out", "--passphrase", "Pq7xMarker"}, "Pq7xMarker"},
        {{"wallet", "new", "--out=--passphrase", "Pq7xMarker"}, "Pq7xMarker"},
        {{"wallet", "new", "-o--passphrase", "Pq7xMarker"}, "Pq7xMarker"},
        {{"wallet", "new", "-o=--passphrase=Pq7xA", "Pq7xB"}, "Pq7xA Pq7xB"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(exit_with_rejection_checks(c.args, c.secret), testing::ExitedWithCode(0), "")
            << testing::PrintToString(c.args);
    }
}

}  // namespace
}  // namespace vorq::test
