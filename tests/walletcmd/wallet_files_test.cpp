// Black-box tests of the wallet subcommands that make and read wallet files: new, the two imports,
// info, export and reveal, run as the real binary in a temporary HOME.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "wallet/wallet_crypto.hpp"
#include "wallet/wallet_file.hpp"
#include "wallet/wallet_keys.hpp"
#include "wallet_test_env.hpp"

namespace vorq::test {
namespace {

using nlohmann::json;

// A password variable set only in the environment of the runs that pass it.
constexpr const char* k_pw_var = "VORQ_TEST_WALLET_PW";

// Expected stdout for a plaintext write: the command's header, then the writer's four report lines
// and a blank line.
std::string plaintext_report(const std::string& title, const std::string& path, const std::string& address) {
    return header(title) + ok("Wrote wallet  " + path) + kv("Address", address) +
           warn("Secret key is stored in plaintext JSON; protect this file.") +
           info("Next: vorq config set miner.wallet " + address) + "\n";
}

// Sorted names of a folder's entries, used to show that no temporary or partial file is left.
std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WalletNew, WritesOwnerOnlyPlaintextWalletAndReports) {
    WalletEnv env;
    // With no options, "wallet new" writes vorq-wallet.json in the working folder.
    const RunResult r = env.run({"wallet", "new"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const std::string text = read_file(env.file("vorq-wallet.json"));
    const json j = json::parse(text);
    const std::string address = j.at("address");
    // The report shows the path as given, which here is relative.
    EXPECT_EQ(r.out, plaintext_report("New Wallet", "vorq-wallet.json", address));
    // A wallet made without --mnemonic holds no phrase, so mnemonic_present is false and the file
    // has seven members.
    EXPECT_EQ(j.size(), 7u);
    EXPECT_EQ(j.at("format"), "vorq_wallet_ed25519");
    EXPECT_EQ(j.at("mnemonic_present"), false);
    EXPECT_EQ(j.at("secret_key_hex").get<std::string>().size(), 64u);
    // The file ends with '}' and no newline.
    EXPECT_EQ(text.back(), '}');
    EXPECT_TRUE(owner_only(env.file("vorq-wallet.json")));
}

TEST(WalletNew, RefusesToOverwriteWithoutForceAndReplacesWithIt) {
    WalletEnv env;
    ASSERT_EQ(env.run({"wallet", "new"}).code, 0);
    const std::filesystem::path wallet = env.file("vorq-wallet.json");
    // Widens the mode so the forced run below must set it back to owner-only.
    std::filesystem::permissions(wallet, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    const std::string before = read_file(wallet);

    // The refusal comes first: the unset password variable is not even looked at.
    const RunResult refused = env.run({"wallet", "new", "--password-env", "VORQ_TEST_UNSET"});
    // A refusal exits with 1 after the header has already been printed.
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, header("New Wallet"));
    EXPECT_EQ(refused.err, "Error: Refusing to overwrite existing file: vorq-wallet.json (use --force)\n");
    EXPECT_EQ(read_file(wallet), before);

    const RunResult forced = env.run({"wallet", "new", "--force"});
    ASSERT_EQ(forced.code, 0) << forced.err;
    const std::string after = read_file(wallet);
    // Force makes a fresh key rather than rewriting the old one.
    EXPECT_NE(json::parse(after).at("secret_key_hex"), json::parse(before).at("secret_key_hex"));
    EXPECT_EQ(forced.out, plaintext_report("New Wallet", "vorq-wallet.json", json::parse(after).at("address")));
    EXPECT_TRUE(owner_only(wallet));
    EXPECT_EQ(folder_entries(env.work()), std::vector<std::string>{"vorq-wallet.json"});  // no temp file left
}

// A flag written with a value is a rejected command line: nothing is made, replaced or set.
TEST(WalletNew, FlagWithAValueIsRejectedAndWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string flag;
        std::string value;
    };
    const Case cases[] = {
        {{"wallet", "new", "--force=yes"}, "--force", "yes"},
        {{"wallet", "new", "--force="}, "--force", ""},
        // A value given to a flag named like a secret option is shown masked.
        {{"wallet", "new", "--mnemonic=true", "--force"}, "--mnemonic", "***"},
        {{"wallet", "import-secret-key", "--secret-key-hex", k_rfc_secret, "--force", "--set-default=no"},
         "--set-default", "no"},
    };
    WalletEnv env;
    write_file(env.file("vorq-wallet.json"), "old");
    const std::string settings = env.home.read(".vorq/vorq.toml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag + "=" + c.value);
        const RunResult r = env.run(c.args);
        // Usage errors exit with 2 and print nothing on stdout.
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        // The usage line names the subcommand, taken from the case's second argument.
        EXPECT_EQ(r.err, "error: unexpected value '" + c.value + "' for '" + c.flag +
                             "' found; no more were expected\n\nUsage: vorq wallet " + c.args[1] +
                             " [OPTIONS]\n\nFor more information, try '--help'.\n");
        EXPECT_EQ(folder_entries(env.work()), std::vector<std::string>{"vorq-wallet.json"});
        EXPECT_EQ(read_file(env.file("vorq-wallet.json")), "old");
        // The settings file is compared before and after each run, so a flag like --set-default=no
        // changed nothing.
        EXPECT_EQ(env.home.read(".vorq/vorq.toml"), settings);
    }
}

TEST(WalletNew, PhraseWalletWithPrintAndSetDefaultWritesMinerWalletOfDefaultFile) {
    WalletEnv env;
    // --config names another file; --set-default still writes the default one.
    const std::string other_text = read_file(env.home.path() / ".vorq/vorq.toml");
    write_file(env.file("other.toml"), other_text);
    // The phrase wallet uses 12 words, and -o names three missing folders.
    const RunResult r = env.run({"--config", "other.toml", "wallet", "new", "--mnemonic", "--words", "12", "--print",
                                 "--set-default", "-o", "deep/a/b/w.json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string text = read_file(env.file("deep/a/b/w.json"));
    const json j = json::parse(text);
    const std::string address = j.at("address");
    // With --set-default, the setter's line replaces the "Next:" hint, and --print appends the
    // file text between blank lines.
    EXPECT_EQ(r.out, header("New Wallet") + ok("Wrote wallet  deep/a/b/w.json") + kv("Address", address) +
                         warn("Secret key is stored in plaintext JSON; protect this file.") +
                         "\u2713 miner.wallet = " + address + "\n" + "\n" + text + "\n" + "\n");
    EXPECT_TRUE(owner_only(env.file("deep/a/b/w.json")));

    const std::string phrase = j.at("mnemonic");
    // 11 spaces means 12 words.
    EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 11);
    EXPECT_EQ(j.at("mnemonic_present"), true);

    auto saved = parse_config_text(read_file(env.home.path() / ".vorq/vorq.toml"));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->miner.wallet, address);
    // other.toml, named by --config, is left unchanged.
    EXPECT_EQ(read_file(env.file("other.toml")), other_text);

    // The stored phrase imports (with ragged white space) to the same key.
    std::string ragged = "  " + phrase + "\n";
    // Every space, including the two leading ones, becomes a tab, and the trailing newline stays,
    // so the import must split on any whitespace and trim the ends.
    std::replace(ragged.begin(), ragged.end(), ' ', '\t');
    const RunResult again = env.run({"wallet", "import-mnemonic", "--mnemonic", ragged, "-o", "again.json"});
    ASSERT_EQ(again.code, 0) << again.err;
    const json k = json::parse(read_file(env.file("again.json")));
    EXPECT_EQ(k.at("secret_key_hex"), j.at("secret_key_hex"));
    // The stored phrase is the single-spaced form, not the ragged input.
    EXPECT_EQ(k.at("mnemonic"), phrase);
}

TEST(WalletNew, WordCountIsCheckedOnlyForPhraseWallets) {
    WalletEnv env;
    const RunResult bad = env.run({"wallet", "new", "--mnemonic", "--words", "13"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, header("New Wallet"));
    EXPECT_EQ(bad.err, "Error: Unsupported word count: 13 (use 12/15/18/21/24)\n");
    EXPECT_FALSE(std::filesystem::exists(env.file("vorq-wallet.json")));

    // A random wallet ignores --words and --passphrase instead of failing on them.
    const RunResult random = env.run({"wallet", "new", "--words", "15", "--passphrase", "ignored", "-o", "r.json"});
    ASSERT_EQ(random.code, 0) << random.err;
    const json j = json::parse(read_file(env.file("r.json")));
    EXPECT_EQ(j.at("mnemonic_present"), false);
    EXPECT_FALSE(j.contains("mnemonic"));
}

TEST(WalletImport, PublishedVectorsGiveTheirKeys) {
    WalletEnv env;
    // The phrase is padded with a tab, two spaces and a newline. The import must trim it and still
    // give the published key for passphrase TREZOR.
    const RunResult phrase = env.run({"wallet", "import-mnemonic", "--mnemonic", "\t" + k_phrase + "  \n",
                                      "--passphrase", "TREZOR", "--out", "p.json"});
    ASSERT_EQ(phrase.code, 0) << phrase.err;
    const json p = json::parse(read_file(env.file("p.json")));
    EXPECT_EQ(p.at("secret_key_hex"), k_phrase_secret);
    EXPECT_EQ(p.at("public_key_hex"), k_phrase_public);
    EXPECT_EQ(p.at("mnemonic"), k_phrase);
    EXPECT_EQ(phrase.out, plaintext_report("Import Wallet From Mnemonic", "p.json", p.at("address")));

    std::string upper = k_rfc_secret;
    // Upper-case hex is accepted and stored in lower case.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const RunResult hex = env.run({"wallet", "import-secret-key", "--secret-key-hex", upper, "-o", "s.json"});
    ASSERT_EQ(hex.code, 0) << hex.err;
    const json s = json::parse(read_file(env.file("s.json")));
    EXPECT_EQ(s.at("secret_key_hex"), k_rfc_secret);
    EXPECT_EQ(s.at("public_key_hex"), k_rfc_public);
    EXPECT_EQ(hex.out, plaintext_report("Import Wallet From Secret Key", "s.json", s.at("address")));
    EXPECT_TRUE(owner_only(env.file("s.json")));
}

TEST(WalletImport, BadKeyMaterialFailsWithoutEchoingIt) {
    struct Case {
        std::string subcommand, option, value, message;
    };
    // Changing the first character to 'A' makes word 0 unknown, since word case is not folded.
    std::string unknown = k_phrase;
    unknown[0] = 'A';
    // Drops the last five characters and appends "abandon", which this case expects to leave only
    // known words but a failing checksum.
    const std::string no_checksum = k_phrase.substr(0, k_phrase.size() - 5) + "abandon";
    // Dropping the first word leaves 11 words.
    const std::string eleven = k_phrase.substr(k_phrase.find(' ') + 1);
    const std::vector<Case> cases = {
        {"import-secret-key", "--secret-key-hex", k_rfc_secret.substr(0, 62), "secret_key_hex must be 32-byte hex"},
        {"import-secret-key", "--secret-key-hex", "0x" + k_rfc_secret.substr(2), "secret_key_hex must be 32-byte hex"},
        {"import-secret-key", "--secret-key-hex", k_rfc_secret + " ", "secret_key_hex must be 32-byte hex"},
        {"import-mnemonic", "--mnemonic", unknown, "Invalid mnemonic: mnemonic contains an unknown word (word 0)"},
        {"import-mnemonic", "--mnemonic", no_checksum, "Invalid mnemonic: the mnemonic has an invalid checksum"},
        {"import-mnemonic", "--mnemonic", eleven,
         "Invalid mnemonic: mnemonic has an invalid word count: 11. Word count must be 12, 15, 18, 21, or 24"},
    };
    WalletEnv env;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const RunResult r = env.run({"wallet", c.subcommand, c.option, c.value});
        EXPECT_EQ(r.code, 1);
        const std::string title =
            c.subcommand == "import-mnemonic" ? "Import Wallet From Mnemonic" : "Import Wallet From Secret Key";
        EXPECT_EQ(r.out, header(title));
        EXPECT_EQ(r.err, "Error: " + c.message + "\n");
        // A 40-character slice from inside each value must not appear in stderr, so errors do not
        // echo key material.
        EXPECT_EQ(r.err.find(c.value.substr(2, 40)), std::string::npos);
        // No failed import creates the default wallet file.
        EXPECT_FALSE(std::filesystem::exists(env.file("vorq-wallet.json")));
    }
}

TEST(WalletEncrypted, ImportWithPasswordStoresNoSecretAndRevealsIt) {
    WalletEnv env;
    const std::string password = " pass word ";  // used as set, blanks included
    const RunResult r = env.run(
        {"wallet", "import-secret-key", "--secret-key-hex", k_rfc_secret, "--password-env", k_pw_var, "-o", "e.json"},
        {{k_pw_var, password}});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string text = read_file(env.file("e.json"));
    const json j = json::parse(text);
    const std::string address = j.at("address");
    // An encrypted write reports a success notice in place of the plaintext warning and still
    // gives the "Next:" hint.
    EXPECT_EQ(r.out, header("Import Wallet From Secret Key") + ok("Wrote wallet  e.json") + kv("Address", address) +
                         ok("Secrets are encrypted in the wallet file.") +
                         info("Next: vorq config set miner.wallet " + address) + "\n");
    EXPECT_EQ(text.find(k_rfc_secret), std::string::npos);
    EXPECT_FALSE(j.contains("secret_key_hex"));
    // Without an iteration option, the command stores 210000 PBKDF2 iterations.
    EXPECT_EQ(j.at("encryption").at("pbkdf2_iterations"), 210000);
    // 202 hex characters are 101 bytes of ciphertext.
    EXPECT_EQ(j.at("encryption").at("ciphertext_hex").get<std::string>().size(), 202u);
    EXPECT_TRUE(owner_only(env.file("e.json")));

    // info shows the public parts without needing a password.
    const RunResult shown = env.run({"wallet", "info", "-w", "e.json"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(shown.out, header("Wallet File Info") + kv("Wallet file", "e.json") +
                             kv("Format", "vorq_wallet_ed25519") + kv("Address", address) +
                             kv("Public key", k_rfc_public) + kv("Encrypted", "yes") + kv("Mnemonic stored", "no") +
                             kv("Created", j.at("created_at_utc").get<std::string>()) + "\n");

    const RunResult revealed = env.run({"wallet", "reveal", "--wallet", "e.json", "--password-env", k_pw_var},
                                       {{k_pw_var, password}});
    ASSERT_EQ(revealed.code, 0) << revealed.err;
    // reveal prints the decrypted record as JSON on stdout.
    EXPECT_EQ(json::parse(revealed.out).at("secret_key_hex"), k_rfc_secret);
}

TEST(WalletEncrypted, PasswordVariableProblemsWriteNothing) {
    WalletEnv env;
    const RunResult unset = env.run({"wallet", "new", "--password-env", "VORQ_TEST_UNSET"});
    EXPECT_EQ(unset.code, 1);
    EXPECT_EQ(unset.err,
              "Error: Environment variable VORQ_TEST_UNSET is required for wallet encryption\n\nCaused by:\n"
              "    environment variable not found\n");
    const RunResult empty = env.run({"wallet", "new", "--password-env", k_pw_var}, {{k_pw_var, ""}});
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.err, std::string("Error: Environment variable ") + k_pw_var + " is set but empty\n");
    // Neither failure leaves any file in the working folder.
    EXPECT_EQ(folder_entries(env.work()), std::vector<std::string>{});
}

// A phrase wallet encrypted by the library with a small iteration count (the count is read from
// the file), so reveal runs are cheap.
std::string encrypted_phrase_wallet(const std::string& password, std::string* address) {
    // A whole-second time, so created_at_utc has no fractional part in the reveal output checked
    // below.
    const UtcClock clock = [] { return UtcTimePoint{std::chrono::seconds{1704164645}}; };
    auto made = wallet_from_mnemonic(k_phrase, "TREZOR", clock);
    EXPECT_TRUE(made.ok());
    *address = made->address;
    // The password bytes are passed exactly as given, without trimming.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    // 1000 iterations are stored in the file, so the binary's reveal uses that count and stays
    // quick.
    auto sealed = wallet_encrypt(std::move(*made), bytes, WalletEncryptOptions{.pbkdf2_iterations = 1000});
    EXPECT_TRUE(sealed.ok());
    return std::string(wallet_to_json(*sealed).view());
}

TEST(WalletReveal, DecryptsWithTheRightPasswordAndFailsCleanlyOtherwise) {
    WalletEnv env;
    const std::string password = "correct horse";
    std::string address;
    write_file(env.file("vorq-wallet.json"), encrypted_phrase_wallet(password, &address));

    const RunResult r = env.run({"wallet", "reveal", "--password-env", k_pw_var}, {{k_pw_var, password}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The revealed record lists its members in a fixed order with two-space indent and ends with a
    // newline. Neither mnemonic_present nor the encryption block is part of it.
    EXPECT_EQ(r.out, "{\n  \"format\": \"vorq_wallet_ed25519\",\n  \"format_version\": 1,\n  \"public_key_hex\": \"" +
                         k_phrase_public + "\",\n  \"address\": \"" + address + "\",\n  \"secret_key_hex\": \"" +
                         k_phrase_secret + "\",\n  \"mnemonic\": \"" + k_phrase +
                         "\",\n  \"created_at_utc\": \"2024-01-02T03:04:05+00:00\"\n}\n");

    struct Case {
        std::vector<std::string> extra;
        std::map<std::string, std::string> env;
        std::string err;
    };
    const std::string var = k_pw_var;
    // The failing runs are: no --password-env, the variable unset, the variable empty, and the
    // password with a trailing space added, which shows it is not trimmed.
    const std::vector<Case> cases = {
        {{}, {}, "Error: wallet file is encrypted; pass --password-env <ENV_VAR> to reveal secrets\n"},
        {{"--password-env", var}, {},
         "Error: Environment variable " + var +
             " is required for wallet decryption\n\nCaused by:\n    environment variable not found\n"},
        {{"--password-env", var}, {{var, ""}}, "Error: Environment variable " + var + " is set but empty\n"},
        {{"--password-env", var}, {{var, "correct horse "}}, "Error: wallet decryption failed; check the password\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = {"wallet", "reveal"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult failed = env.run(args, c.env);
        EXPECT_EQ(failed.code, 1);
        // Failures print nothing on stdout, since reveal has no header.
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, c.err);
        // Neither the password, the secret, nor the word "abandon" may appear in the error.
        for (const std::string& secret : {password, k_phrase_secret, std::string("abandon")})
            EXPECT_EQ(failed.err.find(secret), std::string::npos);
    }
}

TEST(WalletReveal, PlaintextWalletNeedsNoPassword) {
    WalletEnv env;
    ASSERT_EQ(env.run({"wallet", "import-secret-key", "--secret-key-hex", k_rfc_secret}).code, 0);
    // A plaintext wallet reveals without reading the password variable, even when that variable is
    // unset.
    const RunResult r = env.run({"wallet", "reveal", "-w", "vorq-wallet.json", "--password-env", "VORQ_TEST_UNSET"});
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j.at("secret_key_hex"), k_rfc_secret);
    EXPECT_EQ(j.size(), 6u);  // no phrase, no mnemonic_present, no encryption
}

// Damaged and hostile files: each ends with a clear error (exit 1) from info and from reveal,
// never with a crash, and no secret held by the file appears in the message.
TEST(WalletRead, HostileFilesEndInClearErrors) {
    WalletEnv env;
    ASSERT_EQ(env.run({"wallet", "import-secret-key", "--secret-key-hex", k_rfc_secret, "-o", "good.json"}).code, 0);
    const std::string good = read_file(env.file("good.json"));
    // Cuts the good file just after the closing quote of the secret, leaving an unclosed object.
    const std::string cut = good.substr(0, good.find(k_rfc_secret) + k_rfc_secret.size() + 1);
    // Member values in an array rather than an object. The expected error reports a type mismatch
    // while hiding the string's value ("not shown"), so the secret it holds is not echoed.
    json shifted =
        json::array({"vorq_wallet_ed25519", 1, k_rfc_public, "a", k_rfc_secret, nullptr, nullptr, nullptr, "t"});
    std::string unused_address;
    json block = json::parse(encrypted_phrase_wallet("pw", &unused_address));
    // 22 hex digits make 11 bytes, one short of the 12 the reveal check requires.
    block["encryption"]["nonce_hex"] = "00112233445566778899aa";
    // A folder named like a wallet file, for the not-a-regular-file case.
    std::filesystem::create_directories(env.file("folder.json"));

    struct Case {
        std::string name, content, err_start;
        bool also_reveal = false;  // reveal loads through the same reader; a few cases suffice
    };
    // "deep" nests 60000 arrays and only its prefix up to the cause is fixed. "missing" and
    // "folder.json" test read errors rather than parse errors.
    const std::vector<Case> cases = {
        {"empty", "", "Error: parse wallet JSON\n\nCaused by:\n    EOF while parsing a value at line 1", true},
        {"truncated", cut, "Error: parse wallet JSON\n\nCaused by:\n    EOF while parsing an object at line 7"},
        {"bom", "\xef\xbb\xbf" + good, "Error: parse wallet JSON\n\nCaused by:\n    expected value at line 1"},
        {"deep", std::string(60000, '['), "Error: parse wallet JSON\n\nCaused by:\n    "},
        {"shifted", shifted.dump(),
         "Error: parse wallet JSON\n\nCaused by:\n    invalid type: string (not shown), expected a boolean", true},
        {"duplicate", "{\"address\":\"a\",\"address\":\"a\"}",
         "Error: parse wallet JSON\n\nCaused by:\n    duplicate field `address`"},
        {"short-string", "{\"format_version\":\"1\"}",
         "Error: parse wallet JSON\n\nCaused by:\n    invalid type: string \"1\", expected u32 at line 1"},
        {"version", "{\"format_version\":4294967296}",
         "Error: parse wallet JSON\n\nCaused by:\n    invalid value: integer `4294967296`, expected u32"},
        {"not-utf8", "{\"format\":\"\xff\"}",
         "Error: read not-utf8\n\nCaused by:\n    stream did not contain valid UTF-8\n"},
        {"missing", "", "Error: read missing\n\nCaused by:\n    No such file or directory\n", true},
        {"folder.json", "", "Error: read folder.json\n\nCaused by:\n    folder.json is not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "missing" and "folder.json" are not written: one must not exist and the other is the
        // folder made above.
        if (c.name != "missing" && c.name != "folder.json") write_file(env.file(c.name), c.content);
        for (const std::string subcommand : {"info", "reveal"}) {
            if (subcommand == "reveal" && !c.also_reveal) continue;
            const RunResult r = env.run({"wallet", subcommand, "-w", c.name});
            EXPECT_EQ(r.code, 1) << subcommand << r.err;
            // info prints its header before failing; reveal prints nothing on stdout.
            EXPECT_EQ(r.out, subcommand == "info" ? header("Wallet File Info") : "");
            // Only the case's prefix of stderr is compared.
            EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << subcommand;
            EXPECT_EQ(r.err.find(k_rfc_secret), std::string::npos);
        }
    }

    // The tampered-nonce file is checked on its own because it needs the password.
    write_file(env.file("nonce.json"), block.dump());
    const RunResult nonce =
        env.run({"wallet", "reveal", "-w", "nonce.json", "--password-env", k_pw_var}, {{k_pw_var, "pw"}});
    EXPECT_EQ(nonce.code, 1);
    // The bad nonce ends in its own error naming the expected and found lengths, not the generic
    // decryption failure.
    EXPECT_EQ(nonce.err, "Error: wallet encryption nonce must be 12 bytes, found 11\n");
}

TEST(WalletInfo, ShowsFileTextsWithoutControlCharacters) {
    WalletEnv env;
    // The format holds an escape control character, and mnemonic_present is true while mnemonic is
    // null.
    write_file(env.file("odd.json"),
               "{\"format\":\"x\\u001b[2J\",\"format_version\":7,\"public_key_hex\":\"pk\",\"address\":\"a\","
               "\"mnemonic_present\":true,\"mnemonic\":null,\"created_at_utc\":\"c\"}");
    const RunResult r = env.run({"wallet", "info", "--wallet", "odd.json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The control character shows as U+FFFD. "Mnemonic stored" follows mnemonic_present, not the
    // null phrase.
    EXPECT_EQ(r.out, header("Wallet File Info") + kv("Wallet file", "odd.json") + kv("Format", "x\uFFFD[2J") +
                         kv("Address", "a") + kv("Public key", "pk") + kv("Encrypted", "no") +
                         kv("Mnemonic stored", "yes") + kv("Created", "c") + "\n");
}

TEST(WalletInfo, ShortWalletOptionWithEqualsReadsThePathAfterIt) {
    WalletEnv env;
    // Long and short options both take their value after "=".
    ASSERT_EQ(env.run({"wallet", "import-secret-key", "--secret-key-hex=" + k_rfc_secret, "-o=k.json"}).code, 0);
    const json j = json::parse(read_file(env.file("k.json")));
    const RunResult r = env.run({"wallet", "info", "-w=k.json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("Wallet File Info") + kv("Wallet file", "k.json") + kv("Format", "vorq_wallet_ed25519") +
                         kv("Address", j.at("address").get<std::string>()) + kv("Public key", k_rfc_public) +
                         kv("Encrypted", "no") + kv("Mnemonic stored", "no") +
                         kv("Created", j.at("created_at_utc").get<std::string>()) + "\n");

    // "-w=" is the empty path, read as such (and not the path "=").
    write_file(env.file("="), "{}");
    // A file named "=" exists, so reading it would succeed; the failure shows that "-w=" was taken
    // as the empty path.
    const RunResult empty = env.run({"wallet", "export", "-w="});
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "Error: read \n\nCaused by:\n    No such file or directory\n");
}

TEST(WalletExport, PrintsTheFileUnchangedOrFailsWithRead) {
    WalletEnv env;
    // Text that is not a wallet, with a non-ASCII character, a tab and a CRLF, to show that export
    // neither parses nor alters the file.
    const std::string text = "not a wallet \u2713\n\tline\r\n";
    write_file(env.file("vorq-wallet.json"), text);
    const RunResult r = env.run({"wallet", "export"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Export adds one newline after the file text.
    EXPECT_EQ(r.out, text + "\n");
    EXPECT_EQ(r.err, "");

    const RunResult missing = env.run({"wallet", "export", "-w", "gone.json"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Error: read gone.json\n\nCaused by:\n    No such file or directory\n");

    // Bytes that are not valid UTF-8, so export must fail with the read error below.
    write_file(env.file("bin.json"), "\xc3\x28");
    const RunResult binary = env.run({"wallet", "export", "-w", "bin.json"});
    EXPECT_EQ(binary.code, 1);
    EXPECT_EQ(binary.err, "Error: read bin.json\n\nCaused by:\n    stream did not contain valid UTF-8\n");
}

}  // namespace
}  // namespace vorq::test
