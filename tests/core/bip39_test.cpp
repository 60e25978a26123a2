// BIP-39 against Debian's python3-mnemonic (run through /usr/bin/python3): phrases from entropy of
// every accepted size, seeds with ASCII and non-ASCII passphrases, checksum verdicts, NFKD; plus
// the typed-phrase rules (white space, full-width letters) and the error texts.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "process.hpp"
#include "vorq/bip39.hpp"
#include "vorq/hex.hpp"

namespace vorq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::hex_of;
using test::python_lines;

// Splits one output line from the Python script into its words and seed fields.
std::vector<std::string> split_tab(const std::string& line) {
    std::vector<std::string> parts;
    std::istringstream stream(line);
    for (std::string part; std::getline(stream, part, '\t');) parts.push_back(part);
    return parts;
}

// Passphrases are cycled through the cases so that the seed derivation is compared for ASCII,
// composed, decomposed, full-width and non-Latin text.
const std::vector<std::string> k_passphrases = {
    "",
    "TREZOR",
    "p\xc3\xa4ss",           // composed a-umlaut
    "pa\xcc\x88ss",          // decomposed a-umlaut
    "\xef\xbd\x90\xef\xbd\x81\xef\xbd\x93\xef\xbd\x93",  // full-width "pass"
    "\xe6\x97\xa5\xe6\x9c\xac \xe2\x85\xa3",             // CJK text and a Roman numeral four
};

// The list runs from index 0 to 2047 in sorted order, and lookup is exact: a capitalised word or a
// prefix is not found.
TEST(Bip39, WordList) {
    const auto words = bip39_english_words();
    EXPECT_EQ(words.front(), "abandon");
    EXPECT_EQ(words.back(), "zoo");
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
    EXPECT_EQ(bip39_word_index("abandon"), 0);
    EXPECT_EQ(bip39_word_index("zoo"), 2047);
    EXPECT_EQ(bip39_word_index("Abandon"), std::nullopt);
    EXPECT_EQ(bip39_word_index("abando"), std::nullopt);
}

TEST(Bip39, PhrasesAndSeedsMatchPythonMnemonic) {
    // A fixed seed makes the entropy, and so the whole run, repeat exactly.
    std::mt19937 rng(20240611);
    struct Case {
        Bytes entropy;
        std::string passphrase;
    };
    std::vector<Case> cases;
    // The sizes are 16, 20, 24, 28 and 32 bytes, six cases each, with the all-zero and all-0xFF
    // entropies as the first two.
    for (std::size_t size = 16; size <= 32; size += 4) {
        for (int i = 0; i < 6; ++i) {
            Bytes entropy(size);
            for (auto& b : entropy) b = static_cast<std::uint8_t>(rng());
            if (i == 0) std::fill(entropy.begin(), entropy.end(), 0x00);
            if (i == 1) std::fill(entropy.begin(), entropy.end(), 0xFF);
            cases.push_back({entropy, k_passphrases[static_cast<std::size_t>(i) % k_passphrases.size()]});
        }
    }
    std::string input;
    // The passphrase is sent as hex so that non-ASCII bytes cannot break the tab-separated line
    // protocol.
    for (const auto& c : cases) input += hex_encode(c.entropy) + "\t" + hex_of(c.passphrase) + "\n";
    const auto lines = python_lines(
        "import sys\n"
        "from mnemonic import Mnemonic\n"
        "m = Mnemonic('english')\n"
        "for line in sys.stdin:\n"
        "    e, p = line.rstrip('\\n').split('\\t')\n"
        "    words = m.to_mnemonic(bytes.fromhex(e))\n"
        "    seed = Mnemonic.to_seed(words, bytes.fromhex(p).decode('utf-8'))\n"
        "    print(words + '\\t' + seed.hex())\n",
        input);
    // Python must answer once per input line, in the same order, for the indices to pair up.
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto expected = split_tab(lines[i]);
        ASSERT_EQ(expected.size(), 2u);
        auto phrase = bip39_phrase_from_entropy(cases[i].entropy);
        ASSERT_TRUE(phrase);
        EXPECT_EQ(phrase->view(), expected[0]);
        // Canonicalising a phrase that Python produced must leave it unchanged.
        auto canonical = bip39_canonical_phrase(expected[0]);
        ASSERT_TRUE(canonical) << canonical.error().message();
        EXPECT_EQ(canonical->view(), expected[0]);
        auto seed = bip39_seed(expected[0], cases[i].passphrase);
        ASSERT_TRUE(seed);
        EXPECT_EQ(hex_encode(seed->span()), expected[1]) << "case " << i;
    }
}

// Random words pass the checksum only by chance: 1 in 2^4 for 12 words, down to 1 in 2^8 for 24.
// With the fixed seed 7, the bounds below check that both verdicts occur.
TEST(Bip39, ChecksumVerdictsMatchPythonMnemonic) {
    std::mt19937 rng(7);
    const auto words = bip39_english_words();
    std::vector<std::string> phrases;
    for (int i = 0; i < 200; ++i) {
        // The word count cycles through the five accepted lengths, 40 phrases each.
        const std::size_t count = std::vector<std::size_t>{12, 15, 18, 21, 24}[static_cast<std::size_t>(i) % 5];
        std::string phrase;
        for (std::size_t w = 0; w < count; ++w) {
            if (w > 0) phrase += ' ';
            // mt19937 yields 32-bit values, and 2048 divides 2^32, so each word is equally likely.
            phrase += words[rng() % 2048];
        }
        phrases.push_back(phrase);
    }
    std::string input;
    for (const auto& p : phrases) input += p + "\n";
    const auto lines = python_lines(
        "import sys\n"
        "from mnemonic import Mnemonic\n"
        "m = Mnemonic('english')\n"
        "for line in sys.stdin:\n"
        "    print(1 if m.check(line.strip()) else 0)\n",
        input);
    ASSERT_EQ(lines.size(), phrases.size());
    int valid = 0;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        auto result = bip39_canonical_phrase(phrases[i]);
        EXPECT_EQ(result.ok(), lines[i] == "1") << phrases[i];
        if (!result) {
            // A phrase built only from list words can fail solely on its checksum.
            EXPECT_EQ(result.error().message(), "the mnemonic has an invalid checksum");
        }
        valid += result.ok() ? 1 : 0;
    }
    EXPECT_GT(valid, 0);
    EXPECT_LT(valid, 200);
}

// NFKD output is compared with Python's unicodedata as hex, so byte differences show.
TEST(Bip39, NfkdMatchesPython) {
    const std::vector<std::string> texts = {
        "", "plain", "p\xc3\xa4ss", "\xef\xbd\x90\xef\xbd\x81", "\xe2\x85\xa3", "\xef\xac\x81",  // fi ligature
        "\xc3\x85ngstr\xc3\xb6m \xe3\x80\x80 \xe2\x84\xab", "e\xcc\x81\xcc\xa3",  // marks to reorder
        "\xea\xb0\x80",  // Hangul syllable
    };
    std::string input;
    for (const auto& t : texts) input += hex_of(t) + "\n";
    const auto lines = python_lines(
        "import sys, unicodedata\n"
        "for line in sys.stdin:\n"
        "    t = bytes.fromhex(line.strip()).decode('utf-8')\n"
        "    print(unicodedata.normalize('NFKD', t).encode('utf-8').hex())\n",
        input);
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto normal = unicode_nfkd(texts[i]);
        ASSERT_TRUE(normal);
        EXPECT_EQ(hex_of(normal->view()), lines[i]) << i;
    }
    // Invalid UTF-8 and an encoded surrogate must be refused rather than normalised.
    EXPECT_FALSE(unicode_nfkd("\xff"));
    EXPECT_FALSE(unicode_nfkd("\xed\xa0\x80"));  // an encoded surrogate
}

// A valid 12-word phrase, which the canonicalising tests below accept.
constexpr std::string_view k_phrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// The phrase with its ASCII letters made full-width and its blanks made ideographic spaces.
std::string full_width(std::string_view ascii) {
    // 'a' to 'z' map to code points 0xFF41 to 0xFF5A, each below 0x10000, so a three-byte UTF-8
    // sequence is built by hand. For example, 'a' becomes 0xEF, 0xBD, 0x81. Only lowercase letters
    // and spaces are expected.
    std::string out;
    for (char c : ascii) {
        if (c == ' ') {
            out += "\xe3\x80\x80";
        } else {
            const unsigned cp = 0xFF41 + static_cast<unsigned>(c - 'a');
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

TEST(Bip39, TypedPhrasesCanonicalise) {
    std::string spaced;
    // Each blank becomes a run of mixed white space, so runs must collapse to one space.
    for (char c : k_phrase) spaced += c == ' ' ? std::string(" \t\n  ") : std::string(1, c);
    std::string unicode_spaces;
    // The blanks are replaced in turn by these separators, which must all count as white space.
    const std::vector<std::string> spaces = {"\xc2\xa0", "\xe2\x80\xa8", "\xc2\x85", "\xe1\x9a\x80", "\xe2\x80\x8a",
                                             "\x0b", "\x0c\r", "\xe2\x80\xaf", "\xe2\x81\x9f"};
    std::size_t n = 0;
    for (char c : k_phrase) unicode_spaces += c == ' ' ? spaces[n++ % spaces.size()] : std::string(1, c);
    // Every typed form must canonicalise to the plain phrase: runs of white space, leading and
    // trailing blanks, Unicode separators, and full-width letters that NFKD maps to ASCII.
    const std::vector<std::string> typed = {
        std::string(k_phrase), "  " + spaced + "\n", unicode_spaces, full_width(k_phrase),
    };
    for (const auto& t : typed) {
        auto canonical = bip39_canonical_phrase(t);
        ASSERT_TRUE(canonical) << canonical.error().message();
        EXPECT_EQ(canonical->view(), k_phrase);
    }
}

TEST(Bip39, PhraseErrors) {
    auto upper = std::string(k_phrase);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string count_text = ". Word count must be 12, 15, 18, 21, or 24";
    // Word indices in messages count from 0. The count is checked before the words, so the 13-word
    // phrase containing xx reports its count. Upper-case words are unknown, since only full-width
    // forms are folded.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "mnemonic has an invalid word count: 0" + count_text},
        {"legal winner thank year wave sausage worth useful legal winner thank",
         "mnemonic has an invalid word count: 11" + count_text},
        {"legal xx thank year wave sausage worth useful legal winner thank yellow zoo",
         "mnemonic has an invalid word count: 13" + count_text},
        {upper, "mnemonic contains an unknown word (word 0)"},
        {"legal winner thnak year wave sausage worth useful legal winner thank yellow",
         "mnemonic contains an unknown word (word 2)"},
        {"legal winner thank year wave sausage worth useful legal winner thank thank",
         "the mnemonic has an invalid checksum"},
        {"legal winner thank year wave sausage worth useful legal winner thank \xff",
         "mnemonic is not valid UTF-8"},
    };
    for (const auto& [phrase, message] : cases) {
        auto result = bip39_canonical_phrase(phrase);
        ASSERT_FALSE(result) << phrase;
        EXPECT_EQ(result.error().message(), message);
        // These errors carry no causes, only the message.
        EXPECT_TRUE(result.error().causes().empty());
    }
    // 15 and 36 bytes are outside the accepted 16 to 32 byte entropy sizes.
    EXPECT_FALSE(bip39_phrase_from_entropy(Bytes(15)));
    EXPECT_FALSE(bip39_phrase_from_entropy(Bytes(36)));
    // A passphrase that is a truncated UTF-8 sequence is refused.
    EXPECT_FALSE(bip39_seed(k_phrase, "\xc3"));
}

}  // namespace
}  // namespace vorq
