// Hex codec and address scheme: table cases and the worked example of the address derivation.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vorq/address.hpp"
#include "vorq/hex.hpp"

namespace vorq {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte becomes two lowercase characters, and a leading zero nibble is kept.
TEST(Hex, Encode) {
    EXPECT_EQ(hex_encode(Bytes{0x00, 0xAB}), "00ab");
    EXPECT_EQ(hex_encode(Bytes{}), "");
    EXPECT_EQ(hex_encode(Bytes{0x0f, 0xf0, 0x7a}), "0ff07a");
}

TEST(Hex, Decode) {
    struct Case {
        std::string text;
        std::optional<Bytes> bytes;
    };
    // A single leading '+' is taken and dropped; odd lengths, prefixes, whitespace, signs
    // elsewhere, non-ASCII bytes and an embedded NUL are refused.
    const std::vector<Case> cases = {
        {"0aFF", Bytes{0x0A, 0xFF}},
        {"+f00", Bytes{0x0F, 0x00}},
        {"+0", Bytes{0x00}},
        {"", Bytes{}},
        {"ABcd", Bytes{0xAB, 0xCD}},
        {"abc", std::nullopt},
        {"zz", std::nullopt},
        {"0x12", std::nullopt},
        {" 0a0", std::nullopt},
        {"00\n", std::nullopt},
        {"0a\n0", std::nullopt},
        {"++", std::nullopt},
        {"-f", std::nullopt},
        {"f+", std::nullopt},
        {"a\xc3\xa9" "b", std::nullopt},  // even length with a two-byte character
        {std::string("0\0", 2), std::nullopt},
    };
    // hex_decode_secret must agree with hex_decode on every case, both on refusal and on the
    // bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(hex_decode(c.text), c.bytes) << "text: " << c.text;
        const auto secret = hex_decode_secret(c.text);
        ASSERT_EQ(secret.has_value(), c.bytes.has_value()) << c.text;
        if (secret) {
            EXPECT_EQ(Bytes(secret->data(), secret->data() + secret->size()), *c.bytes);
        }
    }
}

// 44 characters: the 5-character prefix "vorq1", a 35-character body and a 4-character checksum.
constexpr std::string_view k_example_address = "vorq1s6w6j6z44453n6c2j633j397c4g4d5p4m7xx292";

TEST(Address, WorkedExample) {
    // The chain runs from 32 zero bytes through SHA-256, then RIPEMD-160 of that digest to 20
    // bytes, which are encoded as the body; the checksum is computed from the body text.
    const Ed25519PublicKey zeros{};
    EXPECT_EQ(hex_encode(sha256(zeros)), "66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925");
    EXPECT_EQ(hex_encode(ripemd160(sha256(zeros))), "b8bcb07f6344b42ab04250c86a6e8b75d3fdbbc6");
    EXPECT_EQ(address_checksum("s6w6j6z44453n6c2j633j397c4g4d5p4m7x"), "x292");
    EXPECT_EQ(address_from_public_key(zeros), k_example_address);
    EXPECT_TRUE(address_is_valid(k_example_address));
}

TEST(Address, EveryBodyOrChecksumChangeIsInvalid) {
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Indexes 5 to 43 are every body and checksum character; each one is replaced by each of 36
    // characters it does not already hold.
    for (std::size_t i = 5; i < 44; ++i) {
        for (char c : alphabet) {
            std::string text(k_example_address);
            if (text[i] == c) continue;
            text[i] = c;
            EXPECT_FALSE(address_is_valid(text)) << text;
        }
    }
}

TEST(Address, InvalidShapes) {
    const std::string address(k_example_address);
    std::string upper = address;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Cases cover wrong case, 43 or 45 characters, stray spaces, a wrong prefix letter or digit,
    // and a character outside the alphabet.
    const std::vector<std::string> invalid = {
        upper,
        address.substr(0, 43),
        address + "0",
        std::string(" ") + address.substr(0, 43),
        address.substr(1) + " ",
        std::string(" ") + address,
        address + " ",
        "",
        std::string("Vorq1") + address.substr(5),
        std::string("vorq2") + address.substr(5),
        address.substr(0, 20) + "-" + address.substr(21),
    };
    for (const auto& text : invalid) EXPECT_FALSE(address_is_valid(text)) << "'" << text << "'";
}

TEST(Address, CharactersOutsideTheAlphabetCountWhenTheChecksumMatches) {
    // A body the encoder never writes (with b, i, o and 1) is valid with its own checksum.
    const std::string body = "bbbbbiiiii11111ooooo9999988888zzzzz";
    ASSERT_EQ(body.size(), k_address_body_size);
    const std::string text = "vorq1" + body + address_checksum(body);
    EXPECT_TRUE(address_is_valid(text));
    std::string wrong = text;
    // Swapping between '0' and '2' always changes the last checksum character.
    wrong[43] = wrong[43] == '0' ? '2' : '0';
    EXPECT_FALSE(address_is_valid(wrong));
}

TEST(Address, MadeAddressesAreValid) {
    const std::string alphabet(k_address_alphabet);
    for (int seed = 0; seed < 64; ++seed) {
        Ed25519PublicKey key{};
        // The cast wraps each byte modulo 256; for seed 1 and i 2 the byte is 31 + 14 = 45.
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
        const std::string address = address_from_public_key(key);
        ASSERT_EQ(address.size(), k_address_size);
        // The search starts at 5 so that the prefix is skipped.
        EXPECT_EQ(address.find_first_not_of(alphabet, 5), std::string::npos);
        EXPECT_TRUE(address_is_valid(address)) << address;
    }
}

}  // namespace
}  // namespace vorq
