/*
 * Builds and runs the `wallet` group. add_wallet_commands declares ten subcommands,
 * wallet_command_from_matches reads the chosen one into a WalletCommand variant, and run_wallet
 * dispatches on its type. The three wallet-making subcommands (new, import-mnemonic and
 * import-secret-key) create a WalletFile and share write_wallet, which hands it to wallet_write.
 * info, export and reveal read a wallet file given by --wallet. address, balance, send and tithe
 * work from the config and the node. Secrets come from the parser as SecretString values and are
 * moved into the command. Core dumps are forbidden before any subcommand that holds_key_material
 * counts.
 */
#include "commands/wallet.hpp"


#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "output.hpp"
#include "platform.hpp"
#include "terminal_text.hpp"
#include "vorq/float_text.hpp"
#include "vorq/node_methods.hpp"
#include "vorq/overloaded.hpp"
#include "wallet/wallet_crypto.hpp"
#include "wallet/wallet_file.hpp"
#include "wallet/wallet_keys.hpp"
#include "wallet/wallet_writer.hpp"

namespace vorq {

namespace {

// ---- grammar -----------------------------------------------------------------------------------

constexpr std::string_view k_default_words = "24";
// The writing subcommands take --password-env with this encryption help text; reveal takes the
// same option with the decryption text below.
constexpr std::string_view k_password_help_encryption =
    "Read the wallet encryption password from this environment variable";
constexpr std::string_view k_password_help_decryption =
    "Read the wallet decryption password from this environment variable";

// A value passes only when parse_f64 reads it; CLI11 treats the returned empty string as valid and
// any other text as the error. The description is empty, and "f64" is the validator's name.
CLI::Validator real_validator() {
    return CLI::Validator(
        [](std::string& value) -> std::string { return parse_f64(value) ? "" : "invalid float literal"; }, "",
        "f64");
}

// --out/-o: a path option with a short form, declared here because the adapter's options have none.
void add_out(CLI::App& app) {
    app.add_option("-o,--out", "Output wallet file path")
        ->type_name("OUT")
        ->default_str(std::string(k_default_wallet_file));
}

// --wallet/-w mirrors --out with the same default file name, for the subcommands that read a
// wallet instead of writing one.
void add_wallet_path(CLI::App& app) {
    app.add_option("-w,--wallet", "Wallet file path")
        ->type_name("WALLET")
        ->default_str(std::string(k_default_wallet_file));
}

// The writer options shared by new and both imports: --out, --force and --print lead, then
// --set-default and --password-env close the list (new puts its phrase options between them).
void add_writer_options(CLI::App& app) {
    // Registers "out", "force" and "print", the ids read_writer_fields and read_new read back, so
    // renaming one here means renaming it there too.
    add_out(app);
    add_flag(app, "force", "Overwrite output file if it exists");
    add_flag(app, "print", "Print wallet JSON to stdout as well");
}

void add_writer_tail(CLI::App& app) {
    // Registers "set_default" and "password_env"; both readers look them up by these exact ids.
    add_flag(app, "set_default", "Also persist the generated address into miner.wallet in ~/.vorq/vorq.toml");
    add_text_option(app, "password_env", k_password_help_encryption, std::nullopt);
}

// ---- reading -----------------------------------------------------------------------------------

ReadResult<std::filesystem::path> require_path(const CLI::App& app, std::string_view id) {
    // Turns a required text value into a path and passes the reading error through unchanged.
    auto text = require_text(app, id);
    if (!text) return text.error();
    return std::filesystem::path(std::move(text).value());
}

// The writer fields that both import readers collect in one call; read_new reads the same ids one
// at a time into its own command.
struct WriterFields {
    std::filesystem::path out;
    bool force = false;
    bool print = false;
    bool set_default = false;
    std::optional<std::string> password_env;
};

ReadResult<WriterFields> read_writer_fields(const CLI::App& sub) {
    auto out = require_path(sub, "out");
    if (!out) return out.error();
    // The braced arguments follow WriterFields' member order: out, force, print, set_default,
    // password_env.
    return WriterFields{std::move(out).value(), flag_value(sub, "force"), flag_value(sub, "print"),
                        flag_value(sub, "set_default"), text_value(sub, "password_env")};
}

ReadResult<WalletCommand> read_new(const CLI::App& sub) {
    auto out = require_path(sub, "out");
    if (!out) return out.error();
    wallet_command::New command;
    command.out = std::move(out).value();
    command.force = flag_value(sub, "force");
    command.print = flag_value(sub, "print");
    command.mnemonic = flag_value(sub, "mnemonic");
    const auto words_text = text_value(sub, "words");
    // The UINT8_MAX bound keeps the cast below lossless: "24" becomes 24. A missing or unparsable
    // value is reported as a missing "words" argument.
    const auto words = words_text ? parse_unsigned(*words_text, UINT8_MAX) : std::nullopt;
    if (!words) return ReadError::missing_argument("words");
    command.words = static_cast<std::uint8_t>(*words);
    // Without a passphrase, the command carries an empty SecretString.
    command.passphrase = take_secret_value(sub, SecretOption::passphrase).value_or(SecretString{});
    command.set_default = flag_value(sub, "set_default");
    command.password_env = text_value(sub, "password_env");
    return WalletCommand{std::move(command)};
}

ReadResult<WalletCommand> read_import_mnemonic(const CLI::App& sub) {
    // The mnemonic is taken before the writer fields are read; if it is absent, the error names
    // the mnemonic option's own id.
    auto phrase = take_secret_value(sub, SecretOption::mnemonic);
    if (!phrase) return ReadError::missing_argument(secret_option_id(SecretOption::mnemonic));
    SecretString passphrase = take_secret_value(sub, SecretOption::passphrase).value_or(SecretString{});
    auto writer = read_writer_fields(sub);
    if (!writer) return writer.error();
    WriterFields& w = writer.value();
    // The aggregate order is phrase, passphrase, out, force, print, set_default, password_env; the
    // secrets are moved, not named again.
    return WalletCommand{wallet_command::ImportMnemonic{std::move(*phrase), std::move(passphrase), std::move(w.out),
                                                        w.force, w.print, w.set_default, std::move(w.password_env)}};
}

ReadResult<WalletCommand> read_import_secret_key(const CLI::App& sub) {
    // A missing secret key is reported under the secret option's id before any writer field is
    // read.
    auto secret = take_secret_value(sub, SecretOption::secret_key_hex);
    if (!secret) return ReadError::missing_argument(secret_option_id(SecretOption::secret_key_hex));
    auto writer = read_writer_fields(sub);
    if (!writer) return writer.error();
    WriterFields& w = writer.value();
    return WalletCommand{wallet_command::ImportSecretKey{std::move(*secret), std::move(w.out), w.force, w.print,
                                                         w.set_default, std::move(w.password_env)}};
}

ReadResult<WalletCommand> read_send(const CLI::App& sub) {
    auto to = require_text(sub, "to");
    if (!to) return to.error();
    const auto amount_text = text_value(sub, "amount");
    // The amount must parse as a double; any failure, missing text included, is reported as a
    // missing "amount".
    const auto amount = amount_text ? parse_f64(*amount_text) : std::nullopt;
    if (!amount) return ReadError::missing_argument("amount");
    return WalletCommand{wallet_command::Send{std::move(to).value(), *amount, text_value(sub, "memo")}};
}

// ---- output ------------------------------------------------------------------------------------


// Fixed-point text with `digits` decimals; "inf", "-inf" and "NaN" for the values without digits.
std::string fixed(double value, int digits) {
    // Values without digits get fixed words; otherwise the value is rounded to `digits` decimals,
    // so fixed(1.5, 6) gives "1.500000" and fixed(-INFINITY, 8) gives "-inf".
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return fmt::format("{:.{}f}", value, digits);
}


// ---- subcommands -------------------------------------------------------------------------------

Status write_wallet(Result<WalletFile> made, const std::filesystem::path& out, bool force, bool print,
                    bool set_default, const std::optional<std::string>& password_env) {
    // A failed generation or import ends the command with its error before anything is written.
    if (!made) return std::move(made).error();
    WalletWriteOptions options;
    options.out = out;
    options.force = force;
    options.print = print;
    options.set_default = set_default;
    options.password_env = password_env;
    // Writing the file, --print, --set-default and the encryption password are all left to
    // wallet_write with these options; its result is the command's result.
    return wallet_write(std::move(made).value(), options);
}

Status run_new(const wallet_command::New& c) {
    print_header("New Wallet");
    // --mnemonic picks a phrase-backed wallet of c.words words using the passphrase; otherwise a
    // random raw secret is made, and words and passphrase go unused.
    auto made = c.mnemonic ? wallet_generate_mnemonic(c.words, c.passphrase.view()) : wallet_generate_random();
    return write_wallet(std::move(made), c.out, c.force, c.print, c.set_default, c.password_env);
}

Status run_import_mnemonic(const wallet_command::ImportMnemonic& c) {
    print_header("Import Wallet From Mnemonic");
    return write_wallet(wallet_from_mnemonic(c.mnemonic.view(), c.passphrase.view()), c.out, c.force, c.print,
                        c.set_default, c.password_env);
}

Status run_import_secret_key(const wallet_command::ImportSecretKey& c) {
    print_header("Import Wallet From Secret Key");
    return write_wallet(wallet_from_secret_hex(c.secret_key_hex.view()), c.out, c.force, c.print, c.set_default,
                        c.password_env);
}

Status run_info(const wallet_command::Info& c) {
    print_header("Wallet File Info");
    // A load failure becomes the command's error before any row is printed.
    auto loaded = wallet_load(c.wallet);
    if (!loaded) return std::move(loaded).error();
    const WalletFile& w = loaded.value();
    // The file may come from anywhere: its texts reach the terminal without control characters.
    print_kv("Wallet file", c.wallet.string());
    print_kv("Format", terminal_text(w.format));
    print_kv("Address", terminal_text(w.address));
    print_kv("Public key", terminal_text(w.public_key_hex));
    // Encrypted shows "yes" or "no" from the truth of w.encryption.
    print_kv("Encrypted", w.encryption ? "yes" : "no");
    print_kv("Mnemonic stored", w.mnemonic_present ? "yes" : "no");
    print_kv("Created", terminal_text(w.created_at_utc));
    print_empty_line();
    return {};
}

Status run_export(const wallet_command::Export& c) {
    auto text = wallet_read_text(c.wallet);
    if (!text) return std::move(text).error();
    // The line feed is appended to the loaded text itself, so the file's JSON and the newline are
    // written in one call.
    text->append("\n");
    write_stdout(text->view());
    return {};
}

Status run_reveal(const wallet_command::Reveal& c) {
    auto loaded = wallet_load(c.wallet);
    if (!loaded) return std::move(loaded).error();
    const WalletFile& w = loaded.value();
    // The secrets are decrypted with the password from the environment variable that
    // --password-env names; a failure here is the command's error, and nothing is printed.
    auto payload = wallet_reveal_secrets(w, c.password_env);
    if (!payload) return std::move(payload).error();
    // Public fields are copied from the loaded file; the secret key and mnemonic are moved out of
    // the payload into the revealed record.
    RevealedWallet revealed{w.format,
                            w.format_version,
                            w.public_key_hex,
                            w.address,
                            std::move(payload->secret_key_hex),
                            std::move(payload->mnemonic),
                            w.created_at_utc};
    // The JSON with the secrets stays in a SecretString, line feed included, up to the write.
    SecretString text = revealed_wallet_to_json(revealed);
    text.append("\n");
    write_stdout(text.view());
    return {};
}

Status run_address(const Config& config) {
    print_header("Wallet Address");
    // An empty miner.wallet gives a warning with the command to set it, not an error.
    if (!config.miner.wallet.empty()) {
        print_kv("Address", config.miner.wallet);
    } else {
        print_warn("No wallet configured. Run: vorq config set miner.wallet <address>");
    }
    print_empty_line();
    return {};
}

Status run_balance(const Config& config, const wallet_command::Balance& c, const NodeRpcOptions& rpc) {
    // --address takes precedence over miner.wallet. With both empty, a warning is printed and the
    // command still succeeds.
    const std::string& address = c.address ? *c.address : config.miner.wallet;
    if (address.empty()) {
        print_warn("No address. Use --address <addr> or set miner.wallet in config.");
        return {};
    }
    print_header(fmt::format("Balance: {}", address));
    // The balance is queried on the single node at node.rpc_host and node.rpc_port, not on the
    // topology hosts.
    const auto reply = node_rpc_call(config.node.rpc_host, config.node.rpc_port, node_method::get_balance,
                                     address_params(address), rpc);
    if (reply) {
        // Six decimals: a balance of 12.5 prints as "12.500000 VORQ".
        print_kv("Balance", fixed(read_balance_vorq(*reply), 6) + " VORQ");
    } else {
        print_warn(fmt::format("Cannot fetch balance: {}", terminal_text(reply.error().message())));
    }
    print_empty_line();
    return {};
}

Status run_send(const Config& config, const wallet_command::Send& c, const NodeRpcOptions& rpc) {
    const std::string& from = config.miner.wallet;
    // Sending needs miner.wallet as the sender; without it the command only warns and returns
    // success.
    if (from.empty()) {
        print_warn("No wallet configured. Set miner.wallet in config first.");
        return {};
    }
    print_header("Send VORQ");
    print_kv("From", from);
    print_kv("To", c.to);
    // Eight decimals: an amount of 0.25 prints as "0.25000000 VORQ".
    print_kv("Amount", fixed(c.amount, 8) + " VORQ");
    if (c.memo) print_kv("Memo", *c.memo);
    const auto reply = node_rpc_call(config.node.rpc_host, config.node.rpc_port, node_method::submit_transaction,
                                     submit_transaction_params(c.amount, from, c.to, c.memo), rpc);
    // A node failure is an error line, but the command still returns success; only a reply prints
    // the txid.
    if (reply) {
        print_ok(fmt::format("Submitted! txid: {}", terminal_text(read_submitted_txid(*reply))));
    } else {
        print_error(fmt::format("TX failed: {}", terminal_text(reply.error().message())));
    }
    print_empty_line();
    return {};
}

// Every subcommand that makes, imports, opens or reveals a wallet holds key material, a wallet
// file's secrets or a password; only these four work with addresses alone (send signs nothing: the
// node takes the transfer as it is).
bool holds_key_material(const WalletCommand& command) {
    // The test works by exclusion: a variant not named here counts as holding key material.
    return !std::holds_alternative<wallet_command::Address>(command) &&
           !std::holds_alternative<wallet_command::Balance>(command) &&
           !std::holds_alternative<wallet_command::Send>(command) &&
           !std::holds_alternative<wallet_command::Tithe>(command);
}

Status run_tithe() {
    // Prints fixed info lines only; no file or node is read.
    print_header("Tithe Wallets");
    print_info("Tithe wallet distribution (from TITHE_WALLETS_BACKUP.txt).");
    print_info("See project root for the full list.");
    print_empty_line();
    return {};
}

}  // namespace

void add_wallet_commands(CLI::App& wallet) {
    CLI::App* made = add_leaf_command(wallet, "new", "Generate a new VORQ wallet (keypair)");
    add_writer_options(*made);
    add_flag(*made, "mnemonic", "Generate a mnemonic-backed wallet instead of a random raw secret");
    // --words defaults to "24" and is checked at parse time against the same UINT8_MAX bound that
    // read_new uses.
    add_text_option(*made, "words", "Word count for mnemonic generation (12, 15, 18, 21, 24)", k_default_words)
        ->check(unsigned_validator(UINT8_MAX));
    // new places its phrase options between the writer options and the writer tail, the order
    // add_writer_options' comment describes.
    add_secret_option(*made, SecretOption::passphrase,
                      "Optional BIP39 passphrase for mnemonic-backed wallet generation");
    add_writer_tail(*made);

    CLI::App* phrase = add_leaf_command(wallet, "import-mnemonic", "Import a mnemonic and write a wallet file");
    // Both import subcommands register their secret options before the writer options, and the
    // secret they need is required at parse time.
    add_secret_option(*phrase, SecretOption::mnemonic, "Mnemonic words", Required::yes);
    add_secret_option(*phrase, SecretOption::passphrase, "Optional BIP39 passphrase");
    add_writer_options(*phrase);
    add_writer_tail(*phrase);

    CLI::App* secret = add_leaf_command(wallet, "import-secret-key",
                                        "Import a raw 32-byte Ed25519 secret key and write a wallet file");
    add_secret_option(*secret, SecretOption::secret_key_hex, "Secret key hex (64 hex chars, 32 bytes)",
                      Required::yes);
    add_writer_options(*secret);
    add_writer_tail(*secret);

    add_wallet_path(*add_leaf_command(wallet, "info", "Show metadata for a wallet file"));
    add_wallet_path(*add_leaf_command(wallet, "export", "Print the stored wallet JSON"));
    CLI::App* reveal = add_leaf_command(wallet, "reveal", "Reveal decrypted secrets from a wallet file");
    add_wallet_path(*reveal);
    // Only reveal takes --password-env, with the decryption help text; info and export take only
    // --wallet.
    add_text_option(*reveal, "password_env", k_password_help_decryption, std::nullopt);

    add_leaf_command(wallet, "address", "Show current wallet address from config");
    CLI::App* balance = add_leaf_command(wallet, "balance", "Query balance from node");
    add_text_option(*balance, "address", "", std::nullopt);
    CLI::App* send = add_leaf_command(wallet, "send", "Send VORQ to an address (submits via node RPC)");
    add_text_option(*send, "to", "", std::nullopt, Required::yes);
    // --amount is checked as an f64 at parse time and read again with parse_f64 in read_send.
    add_text_option(*send, "amount", "", std::nullopt, Required::yes)->check(real_validator());
    add_text_option(*send, "memo", "Optional memo / note", std::nullopt);
    add_leaf_command(wallet, "tithe", "Show config wallet address + tithe distribution");
}

ReadResult<WalletCommand> wallet_command_from_matches(const CLI::App& wallet) {
    const CLI::App* sub = matched_subcommand(wallet);
    // No chosen subcommand is a missing-subcommand error; an unrecognised name is an
    // invalid-subcommand error.
    if (sub == nullptr) return ReadError::missing_subcommand();
    const std::string& word = sub->get_name();
    if (word == "new") return read_new(*sub);
    if (word == "import-mnemonic") return read_import_mnemonic(*sub);
    if (word == "import-secret-key") return read_import_secret_key(*sub);
    // info, export and reveal share one required --wallet read; reveal also carries its optional
    // --password-env.
    if (word == "info" || word == "export" || word == "reveal") {
        auto path = require_path(*sub, "wallet");
        if (!path) return path.error();
        if (word == "info") return WalletCommand{wallet_command::Info{std::move(path).value()}};
        if (word == "export") return WalletCommand{wallet_command::Export{std::move(path).value()}};
        return WalletCommand{wallet_command::Reveal{std::move(path).value(), text_value(*sub, "password_env")}};
    }
    if (word == "address") return WalletCommand{wallet_command::Address{}};
    if (word == "balance") return WalletCommand{wallet_command::Balance{text_value(*sub, "address")}};
    if (word == "send") return read_send(*sub);
    if (word == "tithe") return WalletCommand{wallet_command::Tithe{}};
    return ReadError::invalid_subcommand(word);
}

Status run_wallet(const Config& config, const WalletCommand& command, const NodeRpcOptions& rpc) {
    // Core dumps are turned off before dispatch for every variant holds_key_material counts;
    // address, balance, send and tithe run without this.
    if (holds_key_material(command)) forbid_core_dumps();
    // Each handler returns a Status; the ones that need the config or the RPC limits capture them
    // by reference.
    return std::visit(
        Overloaded{
            [](const wallet_command::New& c) { return run_new(c); },
            [](const wallet_command::ImportMnemonic& c) { return run_import_mnemonic(c); },
            [](const wallet_command::ImportSecretKey& c) { return run_import_secret_key(c); },
            [](const wallet_command::Info& c) { return run_info(c); },
            [](const wallet_command::Export& c) { return run_export(c); },
            [](const wallet_command::Reveal& c) { return run_reveal(c); },
            [&](const wallet_command::Address&) { return run_address(config); },
            [&](const wallet_command::Balance& c) { return run_balance(config, c, rpc); },
            [&](const wallet_command::Send& c) { return run_send(config, c, rpc); },
            [](const wallet_command::Tithe&) { return run_tithe(); },
        },
        command);
}

}  // namespace vorq
