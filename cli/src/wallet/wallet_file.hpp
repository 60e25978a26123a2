// The wallet file: its records, the pretty text the writer stores, and the strict reader.
//
// A wallet file is one JSON object (or, on reading, the positional array form) holding one Ed25519
// key pair: the public data in plain text and the secrets either in plain text or encrypted under
// a password (`encryption`). Nothing here checks that a loaded record is consistent (format tag,
// version, hex lengths, address against key): callers take the fields as they are.
// Secret fields are held in wiping owners; texts that may contain them come back as SecretString.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorq/error.hpp"
#include "vorq/secret.hpp"

namespace vorq {

inline constexpr std::string_view k_wallet_format = "vorq_wallet_ed25519";
inline constexpr std::uint32_t k_wallet_format_version = 1;
inline constexpr std::string_view k_default_wallet_file = "vorq-wallet.json";
// A wallet file is a few hundred bytes; anything past this cap is not one.
inline constexpr std::size_t k_max_wallet_file_bytes = 64 * 1024;

// The encryption block of a wallet file; all five members are required on reading.
struct WalletEncryption {
    std::string algorithm;
    std::string salt_hex;
    std::string nonce_hex;
    std::string ciphertext_hex;  // ciphertext followed by the 16-byte tag
    std::uint32_t pbkdf2_iterations = 0;

    bool operator==(const WalletEncryption&) const = default;
};

// The wallet file record, members in file order. Absent optional members are left out on writing;
// an empty text is still written.
struct WalletFile {
    std::string format;
    std::uint32_t format_version = 0;
    std::string public_key_hex;
    std::string address;
    bool mnemonic_present = false;
    std::optional<SecretString> secret_key_hex;
    std::optional<SecretString> mnemonic;
    std::optional<WalletEncryption> encryption;
    std::string created_at_utc;

    bool operator==(const WalletFile&) const = default;
};

// The plaintext an encryption block protects, and the revealed secrets of a wallet.
struct WalletSecretPayload {
    SecretString secret_key_hex;
    std::optional<SecretString> mnemonic;

    bool operator==(const WalletSecretPayload&) const = default;
};

// What `wallet reveal` prints: the public members of the file and the revealed secrets.
struct RevealedWallet {
    std::string format;
    std::uint32_t format_version = 0;
    std::string public_key_hex;
    std::string address;
    SecretString secret_key_hex;
    std::optional<SecretString> mnemonic;
    std::string created_at_utc;
};

// The text of the wallet file at `path` (taken as given; relative to the working folder).
// It must be a regular file: a pipe, device or folder there is refused at once, without waiting.
// Errors: "read {path}" caused by the system's reason, "{path} is not a regular file", "{path} is
// larger than {cap} bytes" or "stream did not contain valid UTF-8".
Result<SecretString> wallet_read_text(const std::filesystem::path& path);

// Reads the wallet file at `path` (taken as given; relative to the working folder).
// Errors: those of wallet_read_text;
// "parse wallet JSON" caused by the reader's message with " at line {} column {}".
Result<WalletFile> wallet_load(const std::filesystem::path& path);

// Reads a wallet file's text. Error: the reader's message with its position (no context).
Result<WalletFile> parse_wallet_file(std::string_view text);

// The pretty text of a record: two-space indent per level, members in file order, absent optional
// members left out, no line break after the final "}".
SecretString wallet_to_json(const WalletFile& wallet);
SecretString revealed_wallet_to_json(const RevealedWallet& wallet);

// The compact payload text: {"secret_key_hex":"..."} or {"secret_key_hex":"...","mnemonic":"..."}.
SecretString wallet_secret_payload_to_json(const WalletSecretPayload& payload);

// Reads a payload text (bytes, not necessarily UTF-8). Found string values are not echoed in the
// messages, since the text is secret. Error: the reader's message with its position.
Result<WalletSecretPayload> parse_wallet_secret_payload(std::string_view text);

}  // namespace vorq
