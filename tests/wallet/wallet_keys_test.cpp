// Key generation and import: seeds and public keys against Debian's python3-mnemonic and
// python3-cryptography, typed-phrase rules, the error texts, and the record's fixed members.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "process.hpp"
#include "vorq/address.hpp"
#include "vorq/bip39.hpp"
#include "vorq/hex.hpp"
#include "wallet/wallet_keys.hpp"

namespace vorq {
namespace {

using test::hex_of;
using test::python_lines;

// Builds a fixed instant, 2025-01-02 03:04:05.600 UTC, so records made with k_fixed_clock carry a
// known created_at_utc.
UtcTimePoint fixed_time() {
    using namespace std::chrono;
    return sys_days{year{2025} / 1 / 2} + hours{3} + minutes{4} + seconds{5} + milliseconds{600};
}

const UtcClock k_fixed_clock = [] { return fixed_time(); };
// The text form fixed_time() must produce: milliseconds are kept as three digits and UTC is
// written as a +00:00 offset.
constexpr std::string_view k_fixed_text = "2025-01-02T03:04:05.600+00:00";

// Checks the members that every freshly made plaintext record shares, whatever key it holds: the
// format name and version, no encryption block, 64 hex characters (32 bytes) for each key, and an
// address that is both valid and the one derived from the stored public key.
void expect_fresh_record(const WalletFile& w) {
    EXPECT_EQ(w.format, "vorq_wallet_ed25519");
    EXPECT_EQ(w.format_version, 1u);
    EXPECT_FALSE(w.encryption);
    ASSERT_TRUE(w.secret_key_hex);
    EXPECT_EQ(w.secret_key_hex->size(), 64u);
    EXPECT_EQ(w.public_key_hex.size(), 64u);
    const auto public_key = hex_decode(w.public_key_hex);
    ASSERT_TRUE(public_key);
    // The 64-character check above bounds the decoded key to 32 bytes before it is copied into the
    // zero-filled key.
    Ed25519PublicKey key{};
    std::copy(public_key->begin(), public_key->end(), key.begin());
    EXPECT_EQ(w.address, address_from_public_key(key));
    EXPECT_TRUE(address_is_valid(w.address));
}

TEST(WalletKeys, PhraseWalletsMatchPythonOracles) {
    // Seeds from python3-mnemonic, public keys from python3-cryptography's Ed25519.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", "TREZOR"},
        {"legal winner thank year wave sausage worth useful legal winner thank yellow", "TREZOR"},
        {"letter advice cage absurd amount doctor acoustic avoid letter advice cage above", ""},
        {"zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote",
         "p\xc3\xa4ss"},
        {"jelly better achieve collect unaware mountain thought cargo oxygen act hood bridge", "\xe6\x97\xa5\xe6\x9c\xac"},
    };
    // Each case becomes one stdin line "phrase<TAB>hex(passphrase)". Hex keeps empty and non-ASCII
    // passphrases intact through the line split, and the script decodes them back before deriving
    // the seed.
    std::string input;
    for (const auto& [phrase, pass] : cases) input += phrase + "\t" + hex_of(pass) + "\n";
    // The oracle takes the first 32 bytes of the BIP39 seed as the Ed25519 secret and prints
    // "secret public" in hex, one line per case in input order. wallet_from_mnemonic is therefore
    // expected to derive its key the same way.
    const auto lines = python_lines(
        "import sys\n"
        "from mnemonic import Mnemonic\n"
        "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey\n"
        "from cryptography.hazmat.primitives import serialization as s\n"
        "for line in sys.stdin:\n"
        "    words, p = line.rstrip('\\n').split('\\t')\n"
        "    secret = Mnemonic.to_seed(words, bytes.fromhex(p).decode())[:32]\n"
        "    public = Ed25519PrivateKey.from_private_bytes(secret).public_key().public_bytes(\n"
        "        s.Encoding.Raw, s.PublicFormat.Raw)\n"
        "    print(secret.hex() + ' ' + public.hex())\n",
        input);
    // Equal counts let line i be matched with case i below.
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto w = wallet_from_mnemonic(cases[i].first, cases[i].second, k_fixed_clock);
        ASSERT_TRUE(w) << w.error().message();
        expect_fresh_record(*w);
        EXPECT_EQ(std::string(w->secret_key_hex->view()) + " " + w->public_key_hex, lines[i]);
        EXPECT_TRUE(w->mnemonic_present);
        EXPECT_EQ(w->mnemonic->view(), cases[i].first);
        EXPECT_EQ(w->created_at_utc, k_fixed_text);
    }
}

TEST(WalletKeys, TypedPhraseFormsGiveTheSameKey) {
    const std::string phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
    auto base = wallet_from_mnemonic(phrase, "");
    ASSERT_TRUE(base);
    // The phrase is wrapped in a tab and space before it and a space and newline after it.
    std::string messy = "\t " + phrase + " \n";
    // The search starts at index 3 to skip the leading space at index 1. Every later space becomes
    // the four-character run " \t\n ". Resuming at at+4 steps past both spaces of that run, so no
    // run is expanded again. For "\t legal winner…", the first hit is index 7.
    for (std::size_t at = messy.find(' ', 3); at != std::string::npos; at = messy.find(' ', at + 4)) {
        messy.replace(at, 1, " \t\n ");
    }
    std::string wide;  // full-width letters, ideographic spaces
    for (char c : phrase) {
        if (c == ' ') {
            wide += "\xe3\x80\x80";
        } else {
            // Maps 'a'..'z' onto consecutive full-width code points from U+FF41 and writes each as
            // three UTF-8 bytes. For 'b', cp is 0xFF42 and the bytes are EF BD 82.
            const unsigned cp = 0xFF41 + static_cast<unsigned>(c - 'a');
            wide += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (cp & 0x3F))};
        }
    }
    // Both typed forms must give the base key and store the canonical single-spaced phrase, so the
    // wallet keeps the phrase as it is after whitespace and width are normalized.
    for (const auto& typed : {messy, wide}) {
        auto w = wallet_from_mnemonic(typed, "");
        ASSERT_TRUE(w) << w.error().message();
        EXPECT_EQ(w->secret_key_hex, base->secret_key_hex);
        EXPECT_EQ(w->mnemonic->view(), phrase);
    }
    // Passphrases: different ones give different keys; composed and decomposed forms are one.
    auto composed = wallet_from_mnemonic(phrase, "p\xc3\xa4ss");
    // These bytes differ from the composed passphrase above, yet the key must match, so
    // passphrases are normalized before the seed is derived.
    auto decomposed = wallet_from_mnemonic(phrase, "pa\xcc\x88ss");
    auto other = wallet_from_mnemonic(phrase, "pass");
    ASSERT_TRUE(composed && decomposed && other);
    EXPECT_EQ(composed->secret_key_hex, decomposed->secret_key_hex);
    EXPECT_NE(composed->secret_key_hex, other->secret_key_hex);
    EXPECT_NE(other->secret_key_hex, base->secret_key_hex);
}

TEST(WalletKeys, PhraseErrors) {
    const std::string count = ". Word count must be 12, 15, 18, 21, or 24";
    // Word case is not folded, so the all-capitals phrase fails on word 0. The count is checked
    // before word lookup, so the 11- and 13-word cases report their count even though they also
    // hold unknown words. The last case has only known words and fails on its checksum.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"LEGAL WINNER THANK YEAR WAVE SAUSAGE WORTH USEFUL LEGAL WINNER THANK YELLOW",
         "Invalid mnemonic: mnemonic contains an unknown word (word 0)"},
        {"legal winner thank year wave sausage worth useful legal winner notaword",
         "Invalid mnemonic: mnemonic has an invalid word count: 11" + count},
        {"legal winner thank year wave sausage worth useful legal winner thank yellow xyzzy",
         "Invalid mnemonic: mnemonic has an invalid word count: 13" + count},
        {"legal winner secretword year wave sausage worth useful legal winner thank yellow",
         "Invalid mnemonic: mnemonic contains an unknown word (word 2)"},
        {"legal winner thank year wave sausage worth useful legal winner thank zoo",
         "Invalid mnemonic: the mnemonic has an invalid checksum"},
    };
    for (const auto& [phrase, message] : cases) {
        auto w = wallet_from_mnemonic(phrase, "");
        ASSERT_FALSE(w) << phrase;
        EXPECT_EQ(w.error().message(), message);
        // These errors carry a single message and no cause chain.
        EXPECT_TRUE(w.error().causes().empty());
        // The message names the position of an unknown word, never the word itself.
        EXPECT_EQ(w.error().message().find("secretword"), std::string::npos);
    }
}

TEST(WalletKeys, GeneratedPhrases) {
    std::set<std::string> secrets;
    // Makes one wallet per supported count, all with passphrase "x".
    for (int words : {12, 15, 18, 21, 24}) {
        auto w = wallet_generate_mnemonic(static_cast<std::uint8_t>(words), "x");
        ASSERT_TRUE(w) << w.error().message();
        expect_fresh_record(*w);
        std::istringstream stream{std::string(w->mnemonic->view())};
        int count = 0;
        // Splits on whitespace, counts the words and requires each to be in the BIP39 word list.
        for (std::string word; stream >> word; ++count) EXPECT_TRUE(bip39_word_index(word)) << word;
        EXPECT_EQ(count, words);
        // Re-importing the generated phrase with the same passphrase must reproduce the key, which
        // ties generation to the import derivation.
        auto again = wallet_from_mnemonic(w->mnemonic->view(), "x");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->secret_key_hex, w->secret_key_hex);
        secrets.insert(std::string(w->secret_key_hex->view()));
    }
    // Five draws must give five distinct secrets.
    EXPECT_EQ(secrets.size(), 5u);
}

TEST(WalletKeys, UnsupportedWordCountDrawsNothing) {
    int draws = 0;
    // Wraps the real random source to count its calls, so the test can see whether generation drew
    // entropy.
    KeySources counting;
    counting.random = [&draws](std::span<std::uint8_t> out) {
        ++draws;
        return random_fill(out);
    };
    // 13 and 25 fall outside the five counts, 0 is empty and 255 is the top of the uint8_t range.
    // The message echoes the number as given.
    for (int words : {13, 0, 25, 255}) {
        auto w = wallet_generate_mnemonic(static_cast<std::uint8_t>(words), "", counting);
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().message(), "Unsupported word count: " + std::to_string(words) + " (use 12/15/18/21/24)");
    }
    // The word count is validated before any random draw.
    EXPECT_EQ(draws, 0);
    ASSERT_TRUE(wallet_generate_mnemonic(12, "", counting));
    // A valid count takes exactly one call of the random source.
    EXPECT_EQ(draws, 1);
}

TEST(WalletKeys, RandomWallets) {
    // Wallet a uses the real random source with the fixed clock; wallet b uses the default
    // sources.
    auto a = wallet_generate_random(KeySources{random_fill, k_fixed_clock});
    auto b = wallet_generate_random();
    ASSERT_TRUE(a && b);
    expect_fresh_record(*a);
    expect_fresh_record(*b);
    // Separate draws must give different secrets.
    EXPECT_NE(a->secret_key_hex, b->secret_key_hex);
    EXPECT_FALSE(a->mnemonic_present);
    EXPECT_FALSE(a->mnemonic);
    EXPECT_EQ(a->created_at_utc, k_fixed_text);

    KeySources broken;
    // A failing source's error must come back as the result with its message unchanged, and no
    // wallet is made.
    broken.random = [](std::span<std::uint8_t>) -> Status { return Error("operating system random source failed: x"); };
    auto failed = wallet_generate_random(broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "operating system random source failed: x");
}

TEST(WalletKeys, SecretHex) {
    const std::string lower = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
    std::string upper = lower;
    // Upper-casing the key checks that hex is accepted in either case and stored in lower case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto w = wallet_from_secret_hex(upper, k_fixed_clock);
    ASSERT_TRUE(w);
    expect_fresh_record(*w);
    EXPECT_EQ(w->secret_key_hex->view(), lower);
    // RFC 8032 test 1.
    EXPECT_EQ(w->public_key_hex, "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    EXPECT_FALSE(w->mnemonic_present);
    EXPECT_FALSE(w->mnemonic);
    EXPECT_EQ(w->created_at_utc, k_fixed_text);

    // Lengths 62, 63 and 66 fail on size. The leading-space and trailing-space cases and "0x" with
    // 62 digits are exactly 64 characters long. So is the last non-empty case, where a two-byte
    // non-ASCII character fills the tail. The parser must therefore reject non-hex characters
    // rather than only check the length.
    const std::vector<std::string> bad = {
        lower.substr(0, 62), lower.substr(0, 63), lower + "00", std::string("0x") + lower.substr(0, 62), std::string("0x") + lower,
        std::string(" ") + lower.substr(1), lower.substr(1) + " ", lower + "\n", lower.substr(0, 62) + "\xc3\xa9", "",
    };
    for (const auto& text : bad) {
        auto r = wallet_from_secret_hex(text);
        ASSERT_FALSE(r) << text;
        // Every bad input gets the same fixed message, which shows none of the typed text.
        EXPECT_EQ(r.error().message(), "secret_key_hex must be 32-byte hex");
    }
}

}  // namespace
}  // namespace vorq
