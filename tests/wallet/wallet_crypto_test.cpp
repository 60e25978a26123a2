// Wallet secret encryption: block shape, reveal rules and their order of precedence, tampering,
// and the file format proven against a second implementation (Debian's python3-cryptography:
// PBKDF2HMAC-SHA256 + AESGCM) in both directions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "process.hpp"
#include "vorq/hex.hpp"
#include "wallet/wallet_crypto.hpp"
#include "wallet/wallet_file.hpp"
#include "wallet/wallet_keys.hpp"

namespace vorq {
namespace {

// A 64-digit hex secret key. plain_wallet(false) builds its wallet from it, and BlocksMadeByPython
// embeds it in crafted payloads, so revealed keys can be compared with it.
constexpr std::string_view k_secret = "9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f";
// The mnemonic that plain_wallet(true) derives from. The interop test expects it back, verbatim,
// in the decrypted payload's mnemonic member.
constexpr std::string_view k_phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
// Holds bytes outside ASCII, so both this code and Python must feed PBKDF2 the raw bytes for the
// interop tests to agree. Every password tried in DamagedBlocks contains "horse", which lets
// reports be searched for leaks.
constexpr std::string_view k_password = "correct horse \xc3\xa9 battery";
// Set only for the length of one reveal by reveal_with_password's guard.
const std::string k_env = "VORQ_WALLET_CRYPTO_TEST_PASSWORD";
// Tests unset this name explicitly before using it, so any lookup of it sees a missing variable.
const std::string k_unset_env = "VORQ_WALLET_CRYPTO_TEST_UNSET";

// Reinterprets the text's bytes as a ByteView without copying, adding a terminator or changing the
// length. This is how passwords reach wallet_encrypt.
ByteView bytes_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }
using test::EnvGuard;
using test::hex_of;

// Runs python3 -c with the script plus extra argv entries. It returns stdout with every trailing
// newline stripped, so a printed hex string compares directly with a computed one.
std::string run_python(const std::string& script, const std::vector<std::string>& args = {}) {
    test::RunOptions options;
    options.args = {"-c", script};
    options.args.insert(options.args.end(), args.begin(), args.end());
    const auto run = test::run_program("/usr/bin/python3", options);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. A failed run
    // is reported with stderr and still returns whatever it printed.
    EXPECT_EQ(run.code, 0) << run.err;
    std::string out = run.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// ciphertext||tag of `plaintext` made by python3-cryptography.
std::string python_seal(std::string_view password, const std::string& salt_hex, const std::string& nonce_hex,
                        std::uint32_t iterations, std::string_view plaintext) {
    // Every input goes through argv, with the password and plaintext hex-encoded so arbitrary
    // bytes survive. Python decodes them with bytes.fromhex, derives a 32-byte key and prints
    // AESGCM's output as hex: the ciphertext followed by the 16-byte tag, the same layout as
    // ciphertext_hex.
    return run_python(
        "import sys\n"
        "from cryptography.hazmat.primitives import hashes\n"
        "from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "pw, salt, nonce, n, pt = sys.argv[1:]\n"
        "key = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=bytes.fromhex(salt),\n"
        "                 iterations=int(n)).derive(bytes.fromhex(pw))\n"
        "print(AESGCM(key).encrypt(bytes.fromhex(nonce), bytes.fromhex(pt), None).hex())\n",
        {hex_of(password), salt_hex, nonce_hex, std::to_string(iterations), hex_of(plaintext)});
}

// Builds an unencrypted wallet from either the mnemonic (with an empty second argument) or the hex
// secret. Tests compare secrets across separate calls, so they depend on the same input giving the
// same secrets.
WalletFile plain_wallet(bool with_phrase) {
    auto w = with_phrase ? wallet_from_mnemonic(k_phrase, "") : wallet_from_secret_hex(k_secret);
    EXPECT_TRUE(w);
    return std::move(w).value();
}

// Encrypts a fresh plain wallet with k_password. The default of 3 PBKDF2 iterations keeps tests
// fast; the interop test passes the full default count instead.
WalletFile encrypted_wallet(bool with_phrase, std::uint32_t iterations = 3) {
    auto w = wallet_encrypt(plain_wallet(with_phrase), bytes_of(k_password), {.pbkdf2_iterations = iterations});
    EXPECT_TRUE(w);
    return std::move(w).value();
}

// A wallet whose block is made by Python from the given parts.
WalletFile crafted_wallet(const std::string& salt_hex, std::uint32_t made_with, std::uint32_t recorded,
                          std::string_view plaintext) {
    // The plaintext key is dropped so that reveal must go through the encryption block.
    WalletFile w = plain_wallet(false);
    w.secret_key_hex.reset();
    // Twelve bytes (24 hex digits), the only nonce length reveal accepts, as DamagedBlocks shows.
    const std::string nonce = "000102030405060708090a0b";
    // made_with is the count Python derives with and recorded is the count stored in the block, so
    // a test can make them differ.
    w.encryption = WalletEncryption{std::string(k_wallet_encryption_algorithm), salt_hex, nonce,
                                    python_seal(k_password, salt_hex, nonce, made_with, plaintext), recorded};
    return w;
}

// The guard sets k_env only while it lives. Reveal then reads the password through the
// environment-variable path, as the commands do, rather than taking it directly.
Result<WalletSecretPayload> reveal_with_password(const WalletFile& w, const std::string& password = std::string(k_password)) {
    EnvGuard env(k_env, password);
    return wallet_reveal_secrets(w, k_env);
}

// With no plaintext secret and an empty password, the empty-password error wins. Only a non-empty
// password gets as far as the missing-secret check.
TEST(WalletEncrypt, EmptyPasswordIsRefusedFirst) {
    WalletFile no_secret = plain_wallet(false);
    no_secret.secret_key_hex.reset();
    auto empty = wallet_encrypt(no_secret, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "wallet encryption password must not be empty");
    auto missing = wallet_encrypt(no_secret, bytes_of("pw"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "wallet has no plaintext secret key to encrypt");
}

TEST(WalletEncrypt, BlockShapeAndReveal) {
    // Covers a secret-only wallet and a mnemonic wallet. After encryption both plaintext fields
    // are gone, and mnemonic_present alone records whether a phrase existed.
    for (bool phrase : {false, true}) {
        const WalletFile before = plain_wallet(phrase);
        const WalletFile w = encrypted_wallet(phrase, 7);
        EXPECT_FALSE(w.secret_key_hex);
        EXPECT_FALSE(w.mnemonic);
        EXPECT_EQ(w.mnemonic_present, phrase);
        EXPECT_EQ(w.address, before.address);
        ASSERT_TRUE(w.encryption);
        EXPECT_EQ(w.encryption->algorithm, "aes-256-gcm+pbkdf2-sha256");
        // 32 hex digits is a 16-byte salt; 24 is a 12-byte nonce.
        EXPECT_EQ(w.encryption->salt_hex.size(), 32u);
        EXPECT_EQ(w.encryption->nonce_hex.size(), 24u);
        EXPECT_EQ(w.encryption->pbkdf2_iterations, 7u);
        if (!phrase) {
            // 202 digits is 101 bytes: the payload {"secret_key_hex":"<64 digits>"} (19 + 64 + 2 =
            // 85 bytes) plus the 16-byte tag. The phrase case is not pinned because its length
            // follows the mnemonic.
            EXPECT_EQ(w.encryption->ciphertext_hex.size(), 202u);  // 85-byte payload + tag
        }

        // Written and read back, it reveals to the secrets it had.
        auto loaded = parse_wallet_file(wallet_to_json(w).view());
        // Serialising and parsing before the reveal proves the block survives the file format, not
        // just memory.
        ASSERT_TRUE(loaded);
        auto payload = reveal_with_password(*loaded);
        ASSERT_TRUE(payload) << payload.error().message();
        EXPECT_EQ(payload->secret_key_hex, *before.secret_key_hex);
        EXPECT_EQ(payload->mnemonic, before.mnemonic);
    }
}

// Encrypting the same wallet twice with the same password must give a new salt, nonce and
// ciphertext each time, yet both results reveal the same key.
TEST(WalletEncrypt, EveryEncryptionIsFresh) {
    const WalletFile a = encrypted_wallet(true);
    const WalletFile b = encrypted_wallet(true);
    EXPECT_NE(a.encryption->salt_hex, b.encryption->salt_hex);
    EXPECT_NE(a.encryption->nonce_hex, b.encryption->nonce_hex);
    EXPECT_NE(a.encryption->ciphertext_hex, b.encryption->ciphertext_hex);
    EXPECT_EQ(reveal_with_password(a)->secret_key_hex, reveal_with_password(b)->secret_key_hex);
}

// Both "no variable named" and "named but unset" succeed, so the password variable is never
// consulted while plaintext secrets exist.
TEST(WalletReveal, PlaintextNeedsNoPassword) {
    ::unsetenv(k_unset_env.c_str());
    WalletFile w = plain_wallet(true);
    for (const auto& env : {std::optional<std::string>{}, std::optional<std::string>{k_unset_env}}) {
        auto payload = wallet_reveal_secrets(w, env);
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->secret_key_hex, *w.secret_key_hex);
        EXPECT_EQ(payload->mnemonic, w.mnemonic);
    }
    // A block beside plaintext secrets is ignored.
    w.encryption = WalletEncryption{"other", "zz", "", "", 1};
    EXPECT_TRUE(wallet_reveal_secrets(w, k_unset_env));
}

// Each step clears the previous fault, which pins the precedence: no secrets at all, then no
// variable name, then an unset variable, then an empty value, then a value that is not UTF-8.
TEST(WalletReveal, ErrorsInOrderOfPrecedence) {
    ::unsetenv(k_unset_env.c_str());
    WalletFile none = plain_wallet(false);
    none.secret_key_hex.reset();
    auto neither = wallet_reveal_secrets(none, k_env);
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error().message(), "wallet file has neither plaintext nor encrypted secrets");

    const WalletFile w = encrypted_wallet(false);
    // nullopt stands for a missing --password-env option, and it is reported before the
    // environment is looked at.
    auto no_name = wallet_reveal_secrets(w, std::nullopt);
    ASSERT_FALSE(no_name);
    EXPECT_EQ(no_name.error().message(), "wallet file is encrypted; pass --password-env <ENV_VAR> to reveal secrets");

    auto unset = wallet_reveal_secrets(w, k_unset_env);
    ASSERT_FALSE(unset);
    EXPECT_EQ(unset.error().message(), "Environment variable " + k_unset_env + " is required for wallet decryption");
    // The message names the variable, while the underlying reason is carried separately as the
    // only cause.
    EXPECT_EQ(unset.error().causes(), std::vector<std::string>{"environment variable not found"});

    auto empty = reveal_with_password(w, "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "Environment variable " + k_env + " is set but empty");

    // 0xff never occurs in valid UTF-8. The search of report() for "hidden" shows the rejected
    // value is echoed nowhere in the error or its causes.
    auto not_unicode = reveal_with_password(w, "pw\xff-hidden");
    ASSERT_FALSE(not_unicode);
    EXPECT_EQ(not_unicode.error().message(), "Environment variable " + k_env + " is required for wallet decryption");
    EXPECT_EQ(not_unicode.error().causes(), std::vector<std::string>{"environment variable was not valid unicode"});
    EXPECT_EQ(not_unicode.error().report().find("hidden"), std::string::npos);
}

TEST(WalletReveal, DamagedBlocks) {
    // Encrypted with 5 iterations, so the neighbouring counts 4 and 6 below must both fail.
    const WalletFile good = encrypted_wallet(false, 5);
    ASSERT_TRUE(reveal_with_password(good));
    // Copies the good wallet and changes only its block, leaving `good` intact for the cases that
    // follow; `good` always has a block to dereference.
    auto edit = [&good](auto change) {
        WalletFile w = good;
        change(*w.encryption);
        return w;
    };
    // '0' becomes '1' and any other digit becomes '0'. The digit therefore always changes and
    // stays valid hex, which keeps the failure in decryption rather than in hex decoding.
    auto flip = [](std::string& hex, std::size_t at) { hex[at] = hex[at] == '0' ? '1' : '0'; };
    struct Case {
        std::string name;
        WalletFile wallet;
        std::string password;
        std::string message;
    };
    // A wrong password, any altered ciphertext, tag, nonce or salt digit, a wrong count, and
    // ciphertexts too short to hold a 16-byte tag (0, 1 or 15 bytes) all give this one message.
    // The cause is never distinguished.
    const std::string failed = "wallet decryption failed; check the password";
    // Shape checks run before decryption. The algorithm must match exactly, including case and
    // trailing blanks. The salt is checked as hex before the nonce, and the nonce before the
    // ciphertext: the "salt hex" and "nonce hex" cases also corrupt the next field to prove this
    // order. The nonce length is checked only after the nonce decodes.
    const std::vector<Case> cases = {
        {"wrong password", good, "correct horse", failed},
        {"trailing blank", good, std::string(k_password) + " ", failed},
        {"ciphertext digit", edit([&](WalletEncryption& e) { flip(e.ciphertext_hex, 10); }), std::string(k_password), failed},
        {"tag digit", edit([&](WalletEncryption& e) { flip(e.ciphertext_hex, e.ciphertext_hex.size() - 1); }),
         std::string(k_password), failed},
        {"nonce digit", edit([&](WalletEncryption& e) { flip(e.nonce_hex, 0); }), std::string(k_password), failed},
        {"salt digit", edit([&](WalletEncryption& e) { flip(e.salt_hex, 31); }), std::string(k_password), failed},
        {"count 4", edit([](WalletEncryption& e) { e.pbkdf2_iterations = 4; }), std::string(k_password), failed},
        {"count 6", edit([](WalletEncryption& e) { e.pbkdf2_iterations = 6; }), std::string(k_password), failed},
        {"no ciphertext", edit([](WalletEncryption& e) { e.ciphertext_hex.clear(); }), std::string(k_password), failed},
        {"one byte", edit([](WalletEncryption& e) { e.ciphertext_hex = "00"; }), std::string(k_password), failed},
        {"15 bytes", edit([](WalletEncryption& e) { e.ciphertext_hex.resize(30); }), std::string(k_password), failed},
        {"algorithm case", edit([](WalletEncryption& e) { e.algorithm = "AES-256-GCM+PBKDF2-SHA256"; }),
         std::string(k_password), "unsupported wallet encryption algorithm: AES-256-GCM+PBKDF2-SHA256"},
        {"algorithm blank", edit([](WalletEncryption& e) { e.algorithm += " "; }), std::string(k_password),
         "unsupported wallet encryption algorithm: aes-256-gcm+pbkdf2-sha256 "},
        {"salt hex", edit([](WalletEncryption& e) { e.salt_hex = "zz", e.nonce_hex = "z"; }), std::string(k_password),
         "wallet encryption salt is not valid hex"},
        {"nonce hex", edit([](WalletEncryption& e) { e.nonce_hex = "0", e.ciphertext_hex = "x"; }),
         std::string(k_password), "wallet encryption nonce is not valid hex"},
        {"ciphertext hex", edit([](WalletEncryption& e) { e.ciphertext_hex += "g0"; }), std::string(k_password),
         "wallet encryption ciphertext is not valid hex"},
        {"nonce 11 bytes", edit([](WalletEncryption& e) { e.nonce_hex.resize(22); }), std::string(k_password),
         "wallet encryption nonce must be 12 bytes, found 11"},
        {"nonce 13 bytes", edit([](WalletEncryption& e) { e.nonce_hex += "00"; }), std::string(k_password),
         "wallet encryption nonce must be 12 bytes, found 13"},
    };
    // Every failure here must carry no causes, and no report may contain "horse", which appears in
    // every password tried.
    for (const auto& c : cases) {
        auto result = reveal_with_password(c.wallet, c.password);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
        EXPECT_TRUE(result.error().causes().empty()) << c.name;
        EXPECT_EQ(result.error().report().find("horse"), std::string::npos) << c.name;
    }
}

// Python builds blocks this encryptor never produces: empty salts, counts that differ between
// derivation and record, and payload texts of any shape.
TEST(WalletReveal, BlocksMadeByPython) {
    const std::string payload = R"({"secret_key_hex":")" + std::string(k_secret) + R"("})";
    // An empty salt is accepted; a recorded count of 0 derives what a count of 1 does.
    auto empty_salt = reveal_with_password(crafted_wallet("", 2, 2, payload));
    ASSERT_TRUE(empty_salt) << empty_salt.error().message();
    EXPECT_EQ(empty_salt->secret_key_hex.view(), k_secret);
    // The payload has no mnemonic member, so the revealed mnemonic is absent.
    auto zero_count = reveal_with_password(crafted_wallet("0011", 1, 0, payload));
    ASSERT_TRUE(zero_count) << zero_count.error().message();
    EXPECT_FALSE(zero_count->mnemonic);

    // The payload reader's forms and its failures.
    auto positional = reveal_with_password(crafted_wallet("aa", 1, 1, R"(["ab","m"])"));
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->mnemonic->view(), "m");
    // The unknown member is skipped whatever its type, and an explicit null mnemonic reads as
    // absent.
    auto unknown = reveal_with_password(crafted_wallet("aa", 1, 1, R"({"x":[1],"secret_key_hex":"ab","mnemonic":null})"));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->mnemonic);
    // Each failure gets one fixed message, with the parser's text as the single cause. For
    // example, {"mnemonic":"m"} is 16 characters long, so the missing field is noticed at the
    // closing brace in column 16.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({"mnemonic":"m"})", "missing field `secret_key_hex` at line 1 column 16"},
        {R"({"secret_key_hex":"ab"} x)", "trailing characters at line 1 column 25"},
        {R"({"secret_key_hex":"ab","secret_key_hex":"cd"})", "duplicate field `secret_key_hex` at line 1 column 39"},
        {"{\"secret_key_hex\":\"a\xc3\"}", "invalid unicode code point at line 1 column 22"},
        {"not json", "expected ident at line 1 column 2"},
        {"?", "expected value at line 1 column 1"},
    };
    for (const auto& [plaintext, cause] : bad) {
        auto result = reveal_with_password(crafted_wallet("aa", 1, 1, plaintext));
        ASSERT_FALSE(result) << plaintext;
        EXPECT_EQ(result.error().message(), "decrypt wallet secret payload");
        EXPECT_EQ(result.error().causes(), std::vector<std::string>{cause});
    }
}

// Python reads the written file and decrypts it, proving that field names, hex encodings and the
// iteration count match an independent implementation.
TEST(WalletInterop, PythonDecryptsAWalletWrittenHere) {
    // Full default cost, as written by the wallet commands.
    const WalletFile w = encrypted_wallet(true, k_wallet_pbkdf2_iterations);
    // Pins the default count, so any change to k_wallet_pbkdf2_iterations shows up here.
    EXPECT_EQ(w.encryption->pbkdf2_iterations, 210000u);
    test::TempDir dir;
    const auto path = dir.write("w.json", std::string(wallet_to_json(w).view()));
    const std::string plaintext = run_python(
        "import sys, json\n"
        "from cryptography.hazmat.primitives import hashes\n"
        "from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "w = json.load(open(sys.argv[1]))\n"
        "e = w['encryption']\n"
        "assert e['algorithm'] == 'aes-256-gcm+pbkdf2-sha256'\n"
        "key = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=bytes.fromhex(e['salt_hex']),\n"
        "                 iterations=e['pbkdf2_iterations']).derive(bytes.fromhex(sys.argv[2]))\n"
        "pt = AESGCM(key).decrypt(bytes.fromhex(e['nonce_hex']), bytes.fromhex(e['ciphertext_hex']), None)\n"
        "print(pt.decode())\n",
        {path.string(), hex_of(k_password)});
    // A byte-exact comparison, so the payload's member order (secret_key_hex before mnemonic) and
    // its lack of whitespace are part of the format.
    EXPECT_EQ(plaintext, R"({"secret_key_hex":")" + std::string(plain_wallet(true).secret_key_hex->view()) +
                             R"(","mnemonic":")" + std::string(k_phrase) + R"("})");
}

// Python writes a whole wallet file with a random salt and nonce and 1000 iterations. Its compact
// separators make the payload look like this code's, and loading it here proves files from another
// writer are read.
TEST(WalletInterop, AWalletEncryptedByPythonIsReadHere) {
    const WalletFile plain = plain_wallet(true);
    test::TempDir dir;
    const auto path = dir.path() / "py.json";
    run_python(
        "import sys, json, os\n"
        "from cryptography.hazmat.primitives import hashes\n"
        "from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "out, pw, secret, phrase, public, address = sys.argv[1:]\n"
        "salt, nonce, n = os.urandom(16), os.urandom(12), 1000\n"
        "key = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=n).derive(bytes.fromhex(pw))\n"
        "payload = json.dumps({'secret_key_hex': secret, 'mnemonic': phrase}, separators=(',', ':'))\n"
        "ct = AESGCM(key).encrypt(nonce, payload.encode(), None)\n"
        "w = {'format': 'vorq_wallet_ed25519', 'format_version': 1, 'public_key_hex': public,\n"
        "     'address': address, 'mnemonic_present': True,\n"
        "     'encryption': {'algorithm': 'aes-256-gcm+pbkdf2-sha256', 'salt_hex': salt.hex(),\n"
        "                    'nonce_hex': nonce.hex(), 'ciphertext_hex': ct.hex(), 'pbkdf2_iterations': n},\n"
        "     'created_at_utc': '2025-01-01T00:00:00+00:00'}\n"
        "json.dump(w, open(out, 'w'), indent=2)\n",
        {path.string(), hex_of(k_password), std::string(plain.secret_key_hex->view()), std::string(k_phrase),
         plain.public_key_hex, plain.address});
    // wallet_load reads from disk, so the file-reading path is covered as well as the string
    // parser.
    auto loaded = wallet_load(path);
    ASSERT_TRUE(loaded) << loaded.error().report();
    auto payload = reveal_with_password(*loaded);
    ASSERT_TRUE(payload) << payload.error().message();
    EXPECT_EQ(payload->secret_key_hex, *plain.secret_key_hex);
    EXPECT_EQ(payload->mnemonic, plain.mnemonic);
}

// On the encryption side the message says "encryption". A value with leading and trailing spaces
// comes back unchanged, with no trimming.
TEST(WalletPassword, VariableRules) {
    ::unsetenv(k_unset_env.c_str());
    auto unset = read_wallet_password(k_unset_env, PasswordUse::encryption);
    ASSERT_FALSE(unset);
    EXPECT_EQ(unset.error().message(), "Environment variable " + k_unset_env + " is required for wallet encryption");
    EnvGuard env(k_env, "  spaced  ");
    auto spaced = read_wallet_password(k_env, PasswordUse::encryption);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->view(), "  spaced  ");
}

}  // namespace
}  // namespace vorq
