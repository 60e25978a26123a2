// Puts a freshly made wallet on disk as its pretty JSON text.
//
// Files are owner-only (0600), plaintext or encrypted, and written through the shared atomic
// writer (file_write.hpp): the text has no name on disk until it is complete and flushed, so a
// killed run leaves no partial copy of a key behind, and a temporary of a run killed in its last
// instant is removed by the next write. Without force the file is linked in exclusively and never
// replaces anything that appeared meanwhile; with force the old file is replaced whole, so a
// failed write always leaves the old wallet intact.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vorq/error.hpp"
#include "vorq/secret.hpp"
#include "wallet/wallet_crypto.hpp"
#include "wallet/wallet_file.hpp"

namespace vorq {

// Stores one configuration value in the operator's default configuration file and prints its own
// confirmation line (set_config_value of the configuration module).
using ConfigValueSetter = std::function<Status(std::string_view key, std::string_view value)>;

// The config setter wallet_write uses unless told otherwise: set_config_value.
ConfigValueSetter default_config_value_setter();

struct WalletWriteOptions {
    std::filesystem::path out{std::string(k_default_wallet_file)};  // used and shown as given
    bool force = false;                       // replace an existing file
    bool print = false;                       // echo the written text
    bool set_default = false;                 // store the address as miner.wallet
    std::optional<std::string> password_env;  // name of the variable holding the password
    std::uint32_t pbkdf2_iterations = k_wallet_pbkdf2_iterations;
    ConfigValueSetter set_config_value = default_config_value_setter();
};

// Writes `wallet` (encrypted first when `password_env` names a password variable) and reports:
// "Wrote wallet  {path}", the address, the plaintext warning or the encrypted notice, then
// either set_config_value("miner.wallet", address) or the "Next: vorq config set miner.wallet {}"
// hint, then with `print` an empty line and the text, and a final empty line.
// Errors: "Refusing to overwrite existing file: {path} (use --force)" (nothing read, written or
// printed); the password variable errors of read_wallet_password; the errors of wallet_encrypt;
// "write {path}" over the system's reason when a folder or the file cannot be written; the config
// setter's error (the wallet file stays written).
Status wallet_write(WalletFile wallet, const WalletWriteOptions& options);

enum class WalletOverwrite { refuse, replace };

// The onboarding wizard's wallet: a new 24-word phrase with an empty passphrase, encrypted with
// `password` when one is given, written to `path` without printing anything. Returns the record
// as written (without secrets when encrypted). Errors: the refusal of wallet_write, the key and
// encryption errors (an empty password is refused), "write {path}" over the system's reason for a
// failed write.
Result<WalletFile> onboarding_wallet_write(const std::filesystem::path& path, WalletOverwrite overwrite,
                                           const std::optional<SecretString>& password,
                                           std::uint32_t pbkdf2_iterations = k_wallet_pbkdf2_iterations);

// Creates the missing folders of `path`'s folder part and writes `text` as the whole content of a
// new owner-only file at `path` with write_file_atomically. With `replace` an existing file (or a
// link there, which is replaced itself) is replaced whole; with `refuse` an existing entry makes
// it fail (EEXIST). Error: the system's reason; no temporary file stays behind.
Status write_private_file(const std::filesystem::path& path, std::string_view text, WalletOverwrite overwrite);

}  // namespace vorq
