// Key generation and import: a fresh WalletFile holding one Ed25519 key pair, made from random
// bytes, a new or typed BIP-39 phrase (English list; the first 32 bytes of the 64-byte seed are the
// secret, no derivation path) or a 32-byte hex secret. Nothing is read, written or printed.
// Every error is one message without cause; no message contains the phrase, a word or the secret.
#pragma once

#include <cstdint>
#include <string_view>

#include "vorq/error.hpp"
#include "vorq/utc_time.hpp"
#include "wallet/wallet_crypto.hpp"
#include "wallet/wallet_file.hpp"

namespace vorq {

// Where keys take their randomness and creation time; tests replace both.
struct KeySources {
    RandomSource random = random_fill;
    UtcClock clock = utc_now;
};

// 32 random bytes as the secret. Error: only a failure of the random source.
Result<WalletFile> wallet_generate_random(const KeySources& sources = {});

// A new phrase of `word_count` words (12, 15, 18, 21 or 24), then as wallet_from_mnemonic.
// Errors: "Unsupported word count: {} (use 12/15/18/21/24)" before anything is drawn;
// "Failed to generate mnemonic: {}"; the errors of wallet_from_mnemonic.
Result<WalletFile> wallet_generate_mnemonic(std::uint8_t word_count, std::string_view passphrase,
                                            const KeySources& sources = {});

// A typed phrase (any Unicode white space between words; NFKD applied) and a passphrase (may be
// empty). Stores the canonical phrase. Errors: "Invalid mnemonic: {}" with the word count, unknown
// word (position from 0) or checksum text; "passphrase is not valid UTF-8".
Result<WalletFile> wallet_from_mnemonic(std::string_view phrase, std::string_view passphrase,
                                        const UtcClock& clock = utc_now);

// A secret typed as exactly 64 hex digits (either case; no trimming, no "0x"); stored in lowercase.
// Error: "secret_key_hex must be 32-byte hex".
Result<WalletFile> wallet_from_secret_hex(std::string_view secret_hex, const UtcClock& clock = utc_now);

}  // namespace vorq
