// The wallet writer on real files in a temporary folder: refusal and replacement, owner-only mode,
// folders, the exact text, the report lines and their order, failures that keep the old wallet,
// and the onboarding wizard's wallet.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "output.hpp"
#include "helpers.hpp"
#include "process.hpp"
#include "wallet/wallet_keys.hpp"
#include "wallet/wallet_writer.hpp"

namespace vorq {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::names_in;
using test::EnvGuard;

// Names of variables for the writer's password_env option: one the tests set, and one they always
// leave unset.
const std::string k_env = "VORQ_WALLET_WRITER_TEST_PASSWORD";
const std::string k_unset_env = "VORQ_WALLET_WRITER_TEST_UNSET";

// Collects what is written to standard output (file descriptor 1) while alive.
class StdoutCapture {
public:
    // Flushes stdio first so text buffered before the capture is not caught. It then saves
    // descriptor 1 and points it at an anonymous temporary file, so anything written to descriptor
    // 1 lands there until finish().
    StdoutCapture() {
        std::fflush(stdout);
        m_file = std::tmpfile();
        m_saved = ::dup(1);
        ::dup2(::fileno(m_file), 1);
    }
    // Restores descriptor 1 even when a test returns early through a failed ASSERT.
    ~StdoutCapture() { finish(); }
    // Copies are deleted because two owners would each restore and close the same saved
    // descriptor.
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Puts descriptor 1 back, then reads the temporary file from its start. The first call does
    // the work and sets m_saved to -1, so later calls, including the destructor's, only return the
    // stored text.
    std::string finish() {
        if (m_saved >= 0) {
            // Pushes pending stdio output into the temporary file before descriptor 1 is switched
            // back.
            std::fflush(stdout);
            ::dup2(m_saved, 1);
            ::close(m_saved);
            m_saved = -1;
            std::rewind(m_file);
            std::ostringstream text;
            for (int c; (c = std::fgetc(m_file)) != EOF;) text << static_cast<char>(c);
            std::fclose(m_file);
            m_text = text.str();
        }
        return m_text;
    }

private:
    std::FILE* m_file = nullptr;
    // Saved copy of the original descriptor 1; it becomes -1 once restored.
    int m_saved = -1;
    std::string m_text;
};

// Reads the whole file as raw bytes, so exact content and a missing trailing newline can be
// compared.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Derives the same phrase wallet on every call. EXPECT_TRUE is used because ASSERT cannot appear
// in a function that returns a value.
WalletFile phrase_wallet() {
    auto w = wallet_from_mnemonic("legal winner thank year wave sausage worth useful legal winner thank yellow", "");
    EXPECT_TRUE(w);
    return std::move(w).value();
}

// These build expected report lines with the same formatter and colour setting the writer uses, so
// comparisons hold with colour on or off.
std::string ok_line(std::string_view m) { return format_status_line("\u2713", k_bold_green, m, colour_enabled()); }
std::string warn_line(std::string_view m) { return format_status_line("\u26a0", k_bold_yellow, m, colour_enabled()); }
std::string info_line(std::string_view m) { return format_status_line("\u25c9", k_cyan, m, colour_enabled()); }
std::string kv_line(std::string_view l, std::string_view v) { return format_kv(l, v, colour_enabled()); }

// Two PBKDF2 iterations keep encryption fast in these tests, and the count is stored in the file.
// The config setter stub prints a line instead of writing a config file, so the captured report
// shows whether and when it ran.
WalletWriteOptions options_for(const fs::path& out) {
    WalletWriteOptions options;
    options.out = out;
    options.pbkdf2_iterations = 2;
    options.set_config_value = [](std::string_view key, std::string_view value) -> Status {
        write_stdout(fmt::format("\u2713 {} = {}\n", key, value));
        return {};
    };
    return options;
}

TEST(WalletWrite, PlaintextFileAndReport) {
    test::TempDir dir;
    // The writer must create all three missing parent folders.
    const fs::path out = dir.path() / "a" / "b" / "c" / "wallet.json";
    const WalletFile w = phrase_wallet();
    StdoutCapture capture;
    const Status status = wallet_write(w, options_for(out));
    const std::string printed = capture.finish();
    ASSERT_TRUE(status) << status.error().message();

    // The file is exactly wallet_to_json's text, ending with '}' and no trailing newline.
    EXPECT_EQ(read_file(out), wallet_to_json(w).view());
    EXPECT_EQ(read_file(out).back(), '}');
    EXPECT_EQ(mode_of(out), 0600u);
    // Only the wallet is left in its folder, so no side file survives the write.
    EXPECT_EQ(names_in(out.parent_path()), std::vector<std::string>{"wallet.json"});
    // The plaintext report comes in this order: the written path, the address, the plaintext
    // warning, then the suggested config command and a blank line.
    EXPECT_EQ(printed, ok_line("Wrote wallet  " + out.string()) + kv_line("Address", w.address) +
                           warn_line("Secret key is stored in plaintext JSON; protect this file.") +
                           info_line("Next: vorq config set miner.wallet " + w.address) + "\n");
}

TEST(WalletWrite, EncryptedWithSetDefaultAndPrintInOrder) {
    test::TempDir dir;
    const fs::path out = dir.path() / "enc.json";
    const WalletFile w = phrase_wallet();
    EnvGuard env(k_env, " pass word\t");  // used exactly as set, blanks included
    WalletWriteOptions options = options_for(out);
    options.password_env = k_env;
    // set_default and print each change the report, as checked below.
    options.set_default = true;
    options.print = true;
    StdoutCapture capture;
    const Status status = wallet_write(w, options);
    const std::string printed = capture.finish();
    ASSERT_TRUE(status) << status.error().message();

    const std::string text = read_file(out);
    // Neither the secret member nor any phrase word is stored in the clear.
    EXPECT_EQ(text.find("secret_key_hex"), std::string::npos);
    EXPECT_EQ(text.find("legal"), std::string::npos);
    EXPECT_EQ(mode_of(out), 0600u);
    // With encryption, the warning becomes a success notice. With set_default, the setter's own
    // line replaces the "Next:" hint. print then adds the file text between blank lines.
    EXPECT_EQ(printed, ok_line("Wrote wallet  " + out.string()) + kv_line("Address", w.address) +
                           ok_line("Secrets are encrypted in the wallet file.") + "\u2713 miner.wallet = " +
                           w.address + "\n" + "\n" + text + "\n" + "\n");

    auto loaded = wallet_load(out);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->mnemonic_present);
    // The iteration count given in the options is read back from the file.
    EXPECT_EQ(loaded->encryption->pbkdf2_iterations, 2u);
    auto revealed = wallet_reveal_secrets(*loaded, k_env);
    ASSERT_TRUE(revealed);
    EXPECT_EQ(revealed->mnemonic, w.mnemonic);
    // The same password with its blanks trimmed must fail to decrypt, so blanks are part of the
    // password.
    EnvGuard trimmed(k_env, "pass word");
    EXPECT_FALSE(wallet_reveal_secrets(*loaded, k_env));
}

TEST(WalletWrite, ConfigSetterFailureKeepsTheWallet) {
    test::TempDir dir;
    const fs::path out = dir.path() / "w.json";
    const WalletFile w = phrase_wallet();
    WalletWriteOptions options = options_for(out);
    options.set_default = true;
    options.print = true;
    // This setter fails only after the file has been written.
    options.set_config_value = [](std::string_view, std::string_view) -> Status { return Error("Cannot save config"); };
    StdoutCapture capture;
    const Status status = wallet_write(w, options);
    const std::string printed = capture.finish();
    ASSERT_FALSE(status);
    // The setter's error is returned unchanged.
    EXPECT_EQ(status.error().message(), "Cannot save config");
    EXPECT_TRUE(fs::exists(out));
    // The report stops after the plaintext warning: neither the "Next:" hint nor the printed file
    // text appears once the setter fails.
    EXPECT_EQ(printed, ok_line("Wrote wallet  " + out.string()) + kv_line("Address", w.address) +
                           warn_line("Secret key is stored in plaintext JSON; protect this file."));
}

// Without set_config_value, the writer falls back to its default setter, which is expected to
// write miner.wallet into $HOME/.vorq/vorq.toml.
TEST(WalletWrite, SetDefaultWritesTheDefaultConfig) {
    test::TempDir home;
    const char* old_home = std::getenv("HOME");
    // Keeps a copy because the string getenv returns can change once HOME is set.
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.str().c_str(), 1);
    const WalletFile w = phrase_wallet();
    WalletWriteOptions options;
    options.out = home.path() / "w.json";
    options.set_default = true;
    StdoutCapture capture;
    const Status status = wallet_write(w, options);
    const std::string printed = capture.finish();
    // HOME is restored before any ASSERT can return, so a failure cannot leave HOME pointing at
    // the temporary folder for later tests.
    if (old_home) {
        ::setenv("HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    ASSERT_TRUE(status) << status.error().report();
    EXPECT_NE(printed.find("\u2713 miner.wallet = " + w.address + "\n"), std::string::npos);
    EXPECT_NE(read_file(home.path() / ".vorq" / "vorq.toml").find(w.address), std::string::npos);
}

TEST(WalletWrite, RefusesWhatExistsWithoutForce) {
    test::TempDir dir;
    const fs::path file = dir.write("old.json", "old wallet");
    fs::create_directory(dir.path() / "folder");
    // A link to an existing file counts as existing.
    fs::create_symlink(file, dir.path() / "link.json");
    ::unsetenv(k_unset_env.c_str());
    for (const fs::path& out : {file, dir.path() / "folder", dir.path() / "link.json"}) {
        WalletWriteOptions options = options_for(out);
        options.password_env = k_unset_env;  // not even read
        StdoutCapture capture;
        const Status status = wallet_write(phrase_wallet(), options);
        // A refusal prints nothing, not even the first report line.
        EXPECT_EQ(capture.finish(), "");
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message(), "Refusing to overwrite existing file: " + out.string() + " (use --force)");
        // A refusal is a single message with no cause chain.
        EXPECT_TRUE(status.error().causes().empty());
    }
    EXPECT_EQ(read_file(file), "old wallet");

    // A dangling link is nothing to stat, but the exclusive final step still refuses it.
    fs::create_symlink(dir.path() / "nowhere.json", dir.path() / "dangling.json");
    StdoutCapture capture;
    const Status dangling = wallet_write(phrase_wallet(), options_for(dir.path() / "dangling.json"));
    capture.finish();
    ASSERT_FALSE(dangling);
    // This failure comes from the exclusive create. It is reported as "write <path>" with the
    // system error as its only cause.
    EXPECT_EQ(dangling.error().message(), "write " + (dir.path() / "dangling.json").string());
    EXPECT_EQ(dangling.error().causes(), std::vector<std::string>{"File exists"});
    // The refusal must not create the link's target through the link.
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere.json"));
    // The dangling link remains and no side file is left.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"dangling.json", "folder", "link.json", "old.json"}));
}

TEST(WalletWrite, ForceReplacesWhole) {
    test::TempDir dir;
    // The old file is made group- and world-readable, so the test can see that replacement resets
    // the mode to 0600.
    const fs::path out = dir.write("w.json", "old wallet, longer than nothing");
    ::chmod(out.c_str(), 0644);
    const WalletFile w = phrase_wallet();
    WalletWriteOptions options = options_for(out);
    options.force = true;
    StdoutCapture capture;
    ASSERT_TRUE(wallet_write(w, options));
    EXPECT_NE(capture.finish().find("Wrote wallet  " + out.string()), std::string::npos);
    // Exact equality shows the old, shorter content was replaced whole, with no old tail left
    // behind.
    EXPECT_EQ(read_file(out), wallet_to_json(w).view());
    EXPECT_EQ(mode_of(out), 0600u);

    // A folder at the path cannot be replaced by a file.
    fs::create_directory(dir.path() / "folder");
    WalletWriteOptions onto_folder = options_for(dir.path() / "folder");
    onto_folder.force = true;
    const Status status = wallet_write(w, onto_folder);
    ASSERT_FALSE(status);
    // Force does not remove a folder at the path; the write fails with the system's "Is a
    // directory" cause.
    EXPECT_EQ(status.error().message(), "write " + (dir.path() / "folder").string());
    EXPECT_EQ(status.error().causes(), std::vector<std::string>{"Is a directory"});
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    // No temporary file is left beside the folder.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "w.json"}));
}

TEST(WalletWrite, FailedReplaceKeepsTheOldWallet) {
    test::TempDir dir;
    const fs::path out = dir.write("w.json", "old wallet");
    // Writes beyond 64 bytes fail (EFBIG), whoever runs the test.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ would otherwise end the process when the limit is reached. Ignored, it lets the
    // write return an error instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 64 bytes is below the size of the wallet JSON, so the new content cannot be written in full.
    small.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &small);
    WalletWriteOptions options = options_for(out);
    options.force = true;
    const Status status = wallet_write(phrase_wallet(), options);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler are restored before the checks, so a failed ASSERT leaves neither
    // changed for later tests.
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "write " + out.string());
    EXPECT_EQ(status.error().causes(), std::vector<std::string>{"File too large"});
    // The old file is intact and the partial write left no side file.
    EXPECT_EQ(read_file(out), "old wallet");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"w.json"});
}

TEST(WalletWrite, PasswordVariableErrorsWriteNothing) {
    test::TempDir dir;
    // The "sub" folder does not exist yet.
    const fs::path out = dir.path() / "sub" / "w.json";
    ::unsetenv(k_unset_env.c_str());
    WalletWriteOptions unset = options_for(out);
    unset.password_env = k_unset_env;
    const Status missing = wallet_write(phrase_wallet(), unset);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Environment variable " + k_unset_env + " is required for wallet encryption");
    // The missing-variable error carries the failed lookup as its cause.
    EXPECT_EQ(missing.error().causes(), std::vector<std::string>{"environment variable not found"});

    EnvGuard env(k_env, "");
    WalletWriteOptions empty = options_for(out);
    empty.password_env = k_env;
    const Status blank = wallet_write(phrase_wallet(), empty);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "Environment variable " + k_env + " is set but empty");
    // Both password checks fail before any folder is made: dir stays empty, without even "sub".
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WalletWrite, RelativePathWithoutFolderPart) {
    test::TempDir dir;
    const fs::path before = fs::current_path();
    // Runs from dir so the bare file name has an empty parent path. The working folder is restored
    // before any assertion.
    fs::current_path(dir.path());
    StdoutCapture capture;
    const Status status = wallet_write(phrase_wallet(), options_for("vorq-wallet.json"));
    const std::string printed = capture.finish();
    fs::current_path(before);
    ASSERT_TRUE(status) << status.error().message();
    // The report shows the path as given, not made absolute.
    EXPECT_TRUE(printed.starts_with(ok_line("Wrote wallet  vorq-wallet.json")));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"vorq-wallet.json"});
}

TEST(WritePrivateFile, ExclusiveCreateRefusesAFileThatAppeared) {
    test::TempDir dir;
    const fs::path out = dir.write("late.json", "someone else's");
    // Called directly, the exclusive create returns the bare system message, without the "write
    // <path>" prefix that wallet_write adds.
    const Status status = write_private_file(out, "new", WalletOverwrite::refuse);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "File exists");
    EXPECT_EQ(read_file(out), "someone else's");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"late.json"});
}

TEST(OnboardingWallet, EncryptedAndPlain) {
    test::TempDir dir;
    const fs::path encrypted_path = dir.path() / "wiz" / "enc.json";
    StdoutCapture capture;
    auto encrypted = onboarding_wallet_write(encrypted_path, WalletOverwrite::refuse,
                                             SecretString(std::string_view("wizard pw")), 2);
    auto plain = onboarding_wallet_write(dir.path() / "plain.json", WalletOverwrite::refuse, std::nullopt, 2);
    // The onboarding writer prints nothing itself.
    EXPECT_EQ(capture.finish(), "");
    ASSERT_TRUE(encrypted) << encrypted.error().message();
    ASSERT_TRUE(plain) << plain.error().message();

    // The returned record is the encrypted one: the phrase and secret exist only inside the
    // encryption block, while mnemonic_present still says a phrase was made.
    EXPECT_TRUE(encrypted->mnemonic_present);
    EXPECT_FALSE(encrypted->mnemonic);
    EXPECT_FALSE(encrypted->secret_key_hex);
    ASSERT_TRUE(encrypted->encryption);
    // The returned record matches the file that was written.
    EXPECT_EQ(read_file(encrypted_path), wallet_to_json(*encrypted).view());
    EXPECT_EQ(mode_of(encrypted_path), 0600u);
    EnvGuard env(k_env, "wizard pw");
    auto revealed = wallet_reveal_secrets(*encrypted, k_env);
    ASSERT_TRUE(revealed);
    ASSERT_TRUE(revealed->mnemonic);
    // 23 spaces means a 24-word phrase.
    EXPECT_EQ(std::count(revealed->mnemonic->view().begin(), revealed->mnemonic->view().end(), ' '), 23);

    EXPECT_FALSE(plain->encryption);
    ASSERT_TRUE(plain->mnemonic && plain->secret_key_hex);
    EXPECT_EQ(std::count(plain->mnemonic->view().begin(), plain->mnemonic->view().end(), ' '), 23);
    EXPECT_EQ(mode_of(dir.path() / "plain.json"), 0600u);
    // Re-importing with an empty passphrase gives the same key, so the onboarding wallet uses no
    // passphrase.
    auto again = wallet_from_mnemonic(plain->mnemonic->view(), "");
    EXPECT_EQ(again->secret_key_hex, plain->secret_key_hex);
}

TEST(OnboardingWallet, OverwriteAndEmptyPassword) {
    test::TempDir dir;
    const fs::path out = dir.write("w.json", "old");
    // The refusal uses the same message as wallet_write.
    auto refused = onboarding_wallet_write(out, WalletOverwrite::refuse, std::nullopt, 2);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Refusing to overwrite existing file: " + out.string() + " (use --force)");
    EXPECT_EQ(read_file(out), "old");

    // An empty password is rejected before any file is made.
    auto empty = onboarding_wallet_write(dir.path() / "new.json", WalletOverwrite::refuse, SecretString(), 2);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "wallet encryption password must not be empty");
    EXPECT_FALSE(fs::exists(dir.path() / "new.json"));

    // With replace, the existing file is overwritten by the new wallet's exact text.
    auto replaced = onboarding_wallet_write(out, WalletOverwrite::replace, std::nullopt, 2);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(read_file(out), wallet_to_json(*replaced).view());

    // A folder cannot be replaced by the wallet: the error names the path.
    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);
    auto onto_folder = onboarding_wallet_write(folder, WalletOverwrite::replace, std::nullopt, 2);
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error().message(), "write " + folder.string());
    EXPECT_EQ(onto_folder.error().causes(), std::vector<std::string>{"Is a directory"});
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace vorq
