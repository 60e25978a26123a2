/*
 * Builds a new wallet record holding one Ed25519 key pair from random bytes, a BIP-39 phrase
 * (generated or typed) or a hex secret. Every path ends in record_from_secret, which derives the
 * public key and address and fills the record with format, hex fields, optional phrase and
 * creation time. The phrase generator draws entropy, turns it into words and then goes through the
 * typed-phrase path, so a generated phrase and a typed one are stored in the same canonical form.
 */
#include "wallet/wallet_keys.hpp"

#include <fmt/format.h>

#include <optional>

#include "vorq/address.hpp"
#include "vorq/bip39.hpp"
#include "vorq/hex.hpp"

namespace vorq {

namespace {

// The record of a 32-byte secret. The caller's SecretBytes overwrites the secret with zeros when
// it goes; libcrypto wipes the expanded secret as soon as the public key exists.
Result<WalletFile> record_from_secret(const SecretBytes& secret, std::optional<SecretString> mnemonic,
                                      const UtcClock& clock) {
    auto public_key = ed25519_public_key(secret.span());
    // A failed derivation returns before any field is filled, so no partial record is returned.
    if (!public_key) return public_key.error();
    WalletFile wallet;
    wallet.format = std::string(k_wallet_format);
    wallet.format_version = k_wallet_format_version;
    wallet.public_key_hex = hex_encode(*public_key);
    wallet.address = address_from_public_key(*public_key);
    wallet.mnemonic_present = mnemonic.has_value();
    wallet.secret_key_hex = hex_encode_secret(secret.span());
    wallet.mnemonic = std::move(mnemonic);
    wallet.created_at_utc = format_rfc3339_utc(clock());
    return wallet;
}

}  // namespace

Result<WalletFile> wallet_generate_random(const KeySources& sources) {
    SecretBytes secret(k_ed25519_secret_size);
    if (Status s = sources.random(secret.span()); !s) return std::move(s).error();
    return record_from_secret(secret, std::nullopt, sources.clock);
}

Result<WalletFile> wallet_generate_mnemonic(std::uint8_t word_count, std::string_view passphrase,
                                            const KeySources& sources) {
    // Checked before the random source is called, so an unsupported count draws nothing.
    if (!bip39_word_count_supported(word_count)) {
        return Error(fmt::format("Unsupported word count: {} (use 12/15/18/21/24)", word_count));
    }
    // Entropy length in bytes from the word count: 12 words give 12 / 3 * 4 = 16 bytes, and 24
    // words give 32.
    SecretBytes entropy(static_cast<std::size_t>(word_count) / 3 * 4);
    if (Status s = sources.random(entropy.span()); !s) return std::move(s).error();
    auto phrase = bip39_phrase_from_entropy(entropy.span());
    if (!phrase) return Error("Failed to generate mnemonic: " + phrase.error().message());
    return wallet_from_mnemonic(phrase->view(), passphrase, sources.clock);
}

Result<WalletFile> wallet_from_mnemonic(std::string_view phrase, std::string_view passphrase, const UtcClock& clock) {
    auto canonical = bip39_canonical_phrase(phrase);
    if (!canonical) return Error("Invalid mnemonic: " + canonical.error().message());
    auto seed = bip39_seed(canonical->view(), passphrase);
    if (!seed) return Error(seed.error().message());
    SecretBytes secret(k_ed25519_secret_size);
    // Only the first 32 seed bytes become the secret; the rest of the seed is not used.
    std::copy_n(seed->data(), secret.size(), secret.data());
    return record_from_secret(secret, std::move(*canonical), clock);
}

Result<WalletFile> wallet_from_secret_hex(std::string_view secret_hex, const UtcClock& clock) {
    auto secret = hex_decode_secret(secret_hex);
    if (!secret || secret->size() != k_ed25519_secret_size) return Error("secret_key_hex must be 32-byte hex");
    return record_from_secret(*secret, std::nullopt, clock);
}

}  // namespace vorq
