// Password encryption of a wallet's secrets: "aes-256-gcm+pbkdf2-sha256". PBKDF2-HMAC-SHA256 turns
// the password and a fresh 16-byte salt into a 32-byte key; AES-256-GCM with a fresh 12-byte nonce
// seals the compact payload text ({"secret_key_hex":...,"mnemonic":...}). Derived keys, payload
// texts and passwords are wiped after use; no message ever shows a password or a secret.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorq/crypto.hpp"
#include "vorq/error.hpp"
#include "vorq/secret.hpp"
#include "wallet/wallet_file.hpp"

namespace vorq {

inline constexpr std::string_view k_wallet_encryption_algorithm = "aes-256-gcm+pbkdf2-sha256";
inline constexpr std::uint32_t k_wallet_pbkdf2_iterations = 210000;
inline constexpr std::size_t k_wallet_salt_size = 16;

using RandomSource = std::function<Status(std::span<std::uint8_t>)>;

struct WalletEncryptOptions {
    // Written into the block; reading always uses the count the file records.
    std::uint32_t pbkdf2_iterations = k_wallet_pbkdf2_iterations;
    RandomSource random = random_fill;
};

// Replaces the plaintext secrets of `wallet` by a new encryption block (any earlier block is
// replaced). `mnemonic_present` is kept. Errors: "wallet encryption password must not be empty"
// (checked first), "wallet has no plaintext secret key to encrypt", "failed to initialize wallet
// cipher: {}", "wallet encryption failed: {}", or the random source's failure.
Result<WalletFile> wallet_encrypt(WalletFile wallet, ByteView password, const WalletEncryptOptions& options = {});

// The secrets of a loaded wallet: the plaintext ones when `secret_key_hex` is present (no password
// read), otherwise the decrypted block with the password from the environment variable named by
// `password_env`, derived with the file's iteration count. The record is not changed. Errors, in
// order of precedence: "wallet file has neither plaintext nor encrypted secrets"; "wallet file is
// encrypted; pass --password-env <ENV_VAR> to reveal secrets"; the password variable errors of
// read_wallet_password; "unsupported wallet encryption algorithm: {}"; "wallet encryption
// {salt,nonce,ciphertext} is not valid hex"; "wallet encryption nonce must be 12 bytes, found {}";
// "wallet decryption failed; check the password" (wrong password or any damage to the block);
// "decrypt wallet secret payload" caused by the reader's message.
Result<WalletSecretPayload> wallet_reveal_secrets(const WalletFile& wallet, const std::optional<std::string>& password_env);

enum class PasswordUse { encryption, decryption };

// The value of the environment variable `name` as a password, unchanged (no trimming).
// Errors: "Environment variable {name} is required for wallet {use}" caused by "environment
// variable not found" or "environment variable was not valid unicode"; "Environment variable
// {name} is set but empty". The value never appears in a message.
Result<SecretString> read_wallet_password(const std::string& name, PasswordUse use);

}  // namespace vorq
