/*
 * Writes a new wallet record to disk as its JSON text and reports the result. wallet_write checks
 * for an existing file, optionally encrypts the record with a password read from a named variable,
 * and writes it through write_private_file. It then prints the address, a storage notice and
 * either a config update or a hint. onboarding_wallet_write makes a 24-word wallet itself and
 * writes it silently. Both check for an existing file up front and then pass refuse or replace to
 * the atomic writer, which also covers a file that appears between the check and the write.
 */
#include "wallet/wallet_writer.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cstring>

#include "config/config.hpp"
#include "file_write.hpp"
#include "output.hpp"
#include "wallet/wallet_keys.hpp"

namespace vorq {

namespace {

Error os_error(int code) { return Error(std::strerror(code)); }

bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    // A dangling link fails stat and so counts as absent here.
    return ::stat(path.c_str(), &st) == 0;  // follows symbolic links
}

Error refusal(const std::filesystem::path& path) {
    return Error(fmt::format("Refusing to overwrite existing file: {} (use --force)", path.string()));
}

// Creates the folders of `path`'s non-empty folder part. Error: the system's reason.
Status make_folders(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    // A bare name such as wallet.json has an empty folder part and needs no folder.
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Error(ec.message());
    return {};
}

// Puts the wallet's text at `path` through write_private_file. A failure names what was being
// done and the path as the caller gave it ("write {path}"), over the system's reason.
Status write_wallet_text(const std::filesystem::path& path, std::string_view text, WalletOverwrite overwrite) {
    if (Status s = write_private_file(path, text, overwrite); !s) return s.error().context("write " + path.string());
    return {};
}

}  // namespace

ConfigValueSetter default_config_value_setter() {
    return [](std::string_view key, std::string_view value) { return set_config_value(key, value); };
}

Status write_private_file(const std::filesystem::path& path, std::string_view text, WalletOverwrite overwrite) {
    if (Status s = make_folders(path); !s) return s;
    FileWriteOptions options;
    options.existing = overwrite == WalletOverwrite::replace ? ExistingEntry::replace : ExistingEntry::refuse;
    options.mode = S_IRUSR | S_IWUSR;  // exactly owner-only, whatever the umask
    // A returned failure carries the system error code, which os_error turns into its text.
    if (const auto failed = write_file_atomically(path, text, options)) return os_error(failed->code);
    return {};
}

Status wallet_write(WalletFile wallet, const WalletWriteOptions& options) {
    const std::filesystem::path& out = options.out;
    // Refused here, before the password is read or anything is printed.
    if (!options.force && path_exists(out)) return refusal(out);

    if (options.password_env) {
        auto password = read_wallet_password(*options.password_env, PasswordUse::encryption);
        if (!password) return std::move(password).error();
        auto encrypted = wallet_encrypt(std::move(wallet), password->bytes(),
                                        WalletEncryptOptions{.pbkdf2_iterations = options.pbkdf2_iterations});
        if (!encrypted) return std::move(encrypted).error();
        // The encrypted record replaces the plaintext one, so the text written and the notice
        // chosen below both follow it.
        wallet = std::move(*encrypted);
    }

    // Built once, so the bytes written and the text echoed with print are identical.
    const SecretString text = wallet_to_json(wallet);
    if (Status s = write_wallet_text(out, text.view(),
                                     options.force ? WalletOverwrite::replace : WalletOverwrite::refuse);
        !s) {
        return s;
    }

    print_ok(fmt::format("Wrote wallet  {}", out.string()));
    print_kv("Address", wallet.address);
    if (wallet.encryption) {
        print_ok("Secrets are encrypted in the wallet file.");
    } else {
        print_warn("Secret key is stored in plaintext JSON; protect this file.");
    }
    if (options.set_default) {
        // A config failure is returned after the file is already written; the wallet file is not
        // removed.
        if (Status s = options.set_config_value("miner.wallet", wallet.address); !s) return s;
    } else {
        print_info(fmt::format("Next: vorq config set miner.wallet {}", wallet.address));
    }
    if (options.print) {
        write_stdout("\n");
        write_stdout(text.view());
        write_stdout("\n");
    }
    write_stdout("\n");
    return {};
}

Result<WalletFile> onboarding_wallet_write(const std::filesystem::path& path, WalletOverwrite overwrite,
                                           const std::optional<SecretString>& password,
                                           std::uint32_t pbkdf2_iterations) {
    if (overwrite == WalletOverwrite::refuse && path_exists(path)) return refusal(path);
    // Uses the default KeySources, so randomness and time come from the system.
    auto wallet = wallet_generate_mnemonic(24, "");
    if (!wallet) return wallet;
    if (password) {
        auto encrypted = wallet_encrypt(std::move(*wallet), password->bytes(),
                                        WalletEncryptOptions{.pbkdf2_iterations = pbkdf2_iterations});
        if (!encrypted) return encrypted;
        // On success the returned record is the encrypted one, matching what the file holds.
        wallet = std::move(encrypted);
    }
    const SecretString text = wallet_to_json(*wallet);
    if (Status s = write_wallet_text(path, text.view(), overwrite); !s) return std::move(s).error();
    return wallet;
}

}  // namespace vorq
