// The `wallet` command group: make wallet files (random, BIP-39 phrase, hex secret), show a file's
// public metadata, print its text, reveal its secrets, show the configured payout address, ask a
// node for a balance and submit a transfer, and the tithe notice.
//
// Key material typed on the command line (phrase, passphrase, hex secret) is declared secret: the
// entry overwrites it in the process's arguments, and it is taken out of the parse result into
// wiping owners; passwords come only from the environment variable named by --password-env. A
// subcommand that holds key material, a wallet file's secrets or a password keeps the process out
// of core dumps. Failures to make, read or write a file end the command with the error value (no
// message shows a secret); a missing address or a failed node call prints one line and succeeds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "config/config.hpp"
#include "grammar.hpp"
#include "vorq/error.hpp"
#include "vorq/node.hpp"
#include "vorq/secret.hpp"

namespace vorq {

namespace wallet_command {
struct New {
    std::filesystem::path out;
    bool force = false;
    bool print = false;
    bool mnemonic = false;
    std::uint8_t words = 24;
    SecretString passphrase;
    bool set_default = false;
    std::optional<std::string> password_env;
};
struct ImportMnemonic {
    SecretString mnemonic;
    SecretString passphrase;
    std::filesystem::path out;
    bool force = false;
    bool print = false;
    bool set_default = false;
    std::optional<std::string> password_env;
};
struct ImportSecretKey {
    SecretString secret_key_hex;
    std::filesystem::path out;
    bool force = false;
    bool print = false;
    bool set_default = false;
    std::optional<std::string> password_env;
};
struct Info {
    std::filesystem::path wallet;
};
struct Export {
    std::filesystem::path wallet;
};
struct Reveal {
    std::filesystem::path wallet;
    std::optional<std::string> password_env;
};
struct Address {};
struct Balance {
    std::optional<std::string> address;
};
struct Send {
    std::string to;
    double amount = 0;
    std::optional<std::string> memo;
};
struct Tithe {};
}  // namespace wallet_command

using WalletCommand =
    std::variant<wallet_command::New, wallet_command::ImportMnemonic, wallet_command::ImportSecretKey,
                 wallet_command::Info, wallet_command::Export, wallet_command::Reveal, wallet_command::Address,
                 wallet_command::Balance, wallet_command::Send, wallet_command::Tithe>;

// Adds the ten subcommands with their options to `wallet`.
void add_wallet_commands(CLI::App& wallet);

// The parsed `wallet` command; the parser's reading errors otherwise. The values of
// --mnemonic (import), --passphrase and --secret-key-hex are wiped in the parse result once read.
ReadResult<WalletCommand> wallet_command_from_matches(const CLI::App& wallet);

// Runs one `wallet` command; `rpc` bounds the node calls of balance and send. Errors: the key,
// encryption, writer and loader errors of the wallet library, and "read {path}" for export.
Status run_wallet(const Config& config, const WalletCommand& command, const NodeRpcOptions& rpc = {});

}  // namespace vorq
