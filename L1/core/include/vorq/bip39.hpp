// BIP-39 with the English word list: phrases from entropy, checking and canonicalising typed
// phrases, and the 64-byte seed. Texts are brought into Unicode NFKD form (utf8proc). Phrases and
// seeds come back in wiping owners. Error messages never contain the phrase or its words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorq/crypto.hpp"
#include "vorq/error.hpp"
#include "vorq/secret.hpp"

namespace vorq {

inline constexpr std::size_t k_bip39_word_list_size = 2048;
inline constexpr std::size_t k_bip39_seed_size = 64;
inline constexpr std::uint32_t k_bip39_seed_iterations = 2048;

// The 2048 words of the English list, in list order (which is ascending byte order).
std::span<const std::string_view, k_bip39_word_list_size> bip39_english_words();

// Index (0 to 2047) of `word` in the English list by exact byte comparison, or nothing.
std::optional<std::uint16_t> bip39_word_index(std::string_view word);

// True for 12, 15, 18, 21 and 24.
bool bip39_word_count_supported(std::size_t words);

// The phrase of 16, 20, 24, 28 or 32 bytes of entropy: the entropy bits and the first
// (entropy bits / 32) bits of its SHA-256, in 11-bit groups, each the index of a word; the words
// joined by single spaces. Error: "invalid entropy length {} bytes" for any other size.
Result<SecretString> bip39_phrase_from_entropy(ByteView entropy);

// Checks a typed phrase and gives its canonical form (list words joined by single spaces): NFKD,
// split at runs of Unicode white space, word count, word lookup, checksum, in that order.
// Errors (one message, no cause):
//   "mnemonic has an invalid word count: {}. Word count must be 12, 15, 18, 21, or 24"
//   "mnemonic contains an unknown word (word {})"   (position from 0)
//   "the mnemonic has an invalid checksum"
//   "mnemonic is not valid UTF-8"
Result<SecretString> bip39_canonical_phrase(std::string_view typed);

// The 64-byte seed: PBKDF2-HMAC-SHA512 over the phrase's bytes with the salt "mnemonic" followed
// by the NFKD form of `passphrase`, 2048 iterations. The phrase is taken as given (canonical).
// Error: "passphrase is not valid UTF-8", or a PBKDF2 failure.
Result<SecretBytes> bip39_seed(std::string_view phrase, std::string_view passphrase);

// NFKD form of a UTF-8 text. Error: "not valid UTF-8".
Result<SecretString> unicode_nfkd(std::string_view text);

// True for the code points with the Unicode White_Space property.
bool unicode_is_white_space(std::int32_t code_point);

}  // namespace vorq
