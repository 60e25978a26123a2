/*
 * Reads a wallet password from an environment variable, seals a wallet's secrets under it and
 * opens them again. Encryption moves the secret key and mnemonic into a compact payload text and
 * draws a salt and a nonce from the options' random source. It derives an AES-256 key with PBKDF2
 * and stores the hex of the salt, the nonce and the sealed bytes in the wallet's encryption block.
 * Revealing takes the reverse path, using the algorithm and iteration count the block records, and
 * returns plaintext secrets directly when the file holds them.
 */
#include "wallet/wallet_crypto.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdlib>

#include "platform.hpp"
#include "vorq/hex.hpp"

namespace vorq {

Result<SecretString> read_wallet_password(const std::string& name, PasswordUse use) {
    const char* value = std::getenv(name.c_str());
    // The message is built up front because the not-found and invalid-unicode cases share it as
    // their head.
    const std::string required = fmt::format("Environment variable {} is required for wallet {}", name,
                                             use == PasswordUse::encryption ? "encryption" : "decryption");
    if (value == nullptr) return Error(required, {"environment variable not found"});
    SecretString password{std::string_view(value)};
    if (!utf8_valid(password.view())) return Error(required, {"environment variable was not valid unicode"});
    // Emptiness gets its own message without the shared head.
    if (password.empty()) return Error(fmt::format("Environment variable {} is set but empty", name));
    return password;
}

Result<WalletFile> wallet_encrypt(WalletFile wallet, ByteView password, const WalletEncryptOptions& options) {
    if (password.empty()) return Error("wallet encryption password must not be empty");
    if (!wallet.secret_key_hex) return Error("wallet has no plaintext secret key to encrypt");

    // The secrets are moved into the payload and the optionals are then reset, because a
    // moved-from optional is still engaged; the returned record must hold no plaintext members, so
    // the writer leaves them out.
    WalletSecretPayload payload{std::move(*wallet.secret_key_hex), std::move(wallet.mnemonic)};
    wallet.secret_key_hex.reset();
    wallet.mnemonic.reset();
    const SecretString plaintext = wallet_secret_payload_to_json(payload);

    std::array<std::uint8_t, k_wallet_salt_size> salt{};
    std::array<std::uint8_t, k_aes_gcm_nonce_size> nonce{};
    // A failure of the random source ends encryption before any key is derived.
    if (Status s = options.random(salt); !s) return std::move(s).error();
    if (Status s = options.random(nonce); !s) return std::move(s).error();

    // The iteration count used here is also written into the block, so decryption derives the same
    // key.
    auto key = pbkdf2_hmac_sha256(password, salt, options.pbkdf2_iterations, k_aes256_key_size);
    if (!key) return key.error();
    auto cipher = Aes256Gcm::create(key->span());
    if (!cipher) return Error("failed to initialize wallet cipher: " + cipher.error().message());
    auto sealed = cipher->seal(nonce, plaintext.bytes());
    if (!sealed) return Error("wallet encryption failed: " + sealed.error().message());
    // The derived key and the cipher's copy of it are wiped when `key` and `cipher` go.

    wallet.encryption = WalletEncryption{
        std::string(k_wallet_encryption_algorithm),
        hex_encode(salt),
        hex_encode(nonce),
        hex_encode(*sealed),
        options.pbkdf2_iterations,
    };
    // The returned record carries the new block, replacing any earlier one, and keeps
    // mnemonic_present as it was.
    return wallet;
}

Result<WalletSecretPayload> wallet_reveal_secrets(const WalletFile& wallet, const std::optional<std::string>& password_env) {
    // Plaintext secrets win even when a block is also present, and no password is read in that
    // case.
    if (wallet.secret_key_hex) return WalletSecretPayload{*wallet.secret_key_hex, wallet.mnemonic};
    if (!wallet.encryption) return Error("wallet file has neither plaintext nor encrypted secrets");
    if (!password_env) return Error("wallet file is encrypted; pass --password-env <ENV_VAR> to reveal secrets");
    auto password = read_wallet_password(*password_env, PasswordUse::decryption);
    if (!password) return password.error();

    const WalletEncryption& block = *wallet.encryption;
    // The algorithm is checked before any hex is decoded, so an unknown block fails with its name
    // alone.
    if (block.algorithm != k_wallet_encryption_algorithm) {
        return Error("unsupported wallet encryption algorithm: " + block.algorithm);
    }
    const auto salt = hex_decode(block.salt_hex);
    if (!salt) return Error("wallet encryption salt is not valid hex");
    const auto nonce = hex_decode(block.nonce_hex);
    if (!nonce) return Error("wallet encryption nonce is not valid hex");
    const auto sealed = hex_decode(block.ciphertext_hex);
    if (!sealed) return Error("wallet encryption ciphertext is not valid hex");

    // The key comes from the iteration count recorded in the block, not from any default.
    auto key = pbkdf2_hmac_sha256(password->bytes(), *salt, block.pbkdf2_iterations, k_aes256_key_size);
    if (!key) return key.error();
    auto cipher = Aes256Gcm::create(key->span());
    if (!cipher) return Error("failed to initialize wallet cipher: " + cipher.error().message());
    if (nonce->size() != k_aes_gcm_nonce_size) {
        return Error(fmt::format("wallet encryption nonce must be {} bytes, found {}", k_aes_gcm_nonce_size,
                                 nonce->size()));
    }
    auto plaintext = cipher->open(*nonce, *sealed);
    // A wrong password and any change to the salt, iterations, ciphertext or tag all fail here
    // alike, so one message stands for all of them.
    if (!plaintext) return Error("wallet decryption failed; check the password");

    // The decrypted bytes are viewed as text in place and parsed with string values kept out of
    // error messages.
    const std::string_view text(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
    auto payload = parse_wallet_secret_payload(text);
    if (!payload) return payload.error().context("decrypt wallet secret payload");
    return payload;
}

}  // namespace vorq
