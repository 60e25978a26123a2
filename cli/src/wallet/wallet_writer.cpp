#include "wallet/wallet_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/config.hpp"
#include "output.hpp"
#include "vorq/hex.hpp"
#include "wallet/wallet_keys.hpp"

namespace vorq {

namespace {

constexpr int k_temp_name_attempts = 8;
constexpr std::size_t k_temp_name_stem = 100;

Error os_error(int code) { return Error(std::strerror(code)); }

bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;  // follows symbolic links
}

Error refusal(const std::filesystem::path& path) {
    return Error(fmt::format("Refusing to overwrite existing file: {} (use --force)", path.string()));
}

// Writes the whole of `text` to `fd`; 0 or the system's error number.
int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Moves `from` onto `to` without replacing an existing entry at `to`.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link is exclusive too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename is done either way
    ::close(fd);
}

// Creates the folders of `path`'s non-empty folder part. Error: the system's reason.
Status make_folders(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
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

ConfigValueSetter default_config_value_setter() { return &set_config_value; }

Status write_private_file(const std::filesystem::path& path, std::string_view text, WalletOverwrite overwrite) {
    if (Status s = make_folders(path); !s) return s;
    const std::filesystem::path folder = path.parent_path();

    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < k_temp_name_attempts && fd < 0; ++attempt) {
        std::array<std::uint8_t, 8> tag{};
        if (Status s = random_fill(tag); !s) return s;
        // A short form of the name keeps the temporary name within the system's name limit.
        temp = folder / fmt::format(".{}.{}.tmp", path.filename().string().substr(0, k_temp_name_stem), hex_encode(tag));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return os_error(errno);
    }
    if (fd < 0) return os_error(EEXIST);

    int failure = 0;
    if (::fchmod(fd, 0600) != 0) failure = errno;  // exactly owner-only, whatever the umask
    if (failure == 0) failure = write_all(fd, text);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0) {
        if (overwrite == WalletOverwrite::replace) {
            if (::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
        } else {
            failure = rename_no_replace(temp, path);
        }
    }
    if (failure != 0) {
        ::unlink(temp.c_str());
        return os_error(failure);
    }
    sync_folder(folder);
    return {};
}

Status wallet_write(WalletFile wallet, const WalletWriteOptions& options) {
    const std::filesystem::path& out = options.out;
    if (!options.force && path_exists(out)) return refusal(out);

    if (options.password_env) {
        auto password = read_wallet_password(*options.password_env, PasswordUse::encryption);
        if (!password) return std::move(password).error();
        auto encrypted = wallet_encrypt(std::move(wallet), password->bytes(),
                                        WalletEncryptOptions{.pbkdf2_iterations = options.pbkdf2_iterations});
        if (!encrypted) return std::move(encrypted).error();
        wallet = std::move(*encrypted);
    }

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
    auto wallet = wallet_generate_mnemonic(24, "");
    if (!wallet) return wallet;
    if (password) {
        auto encrypted = wallet_encrypt(std::move(*wallet), password->bytes(),
                                        WalletEncryptOptions{.pbkdf2_iterations = pbkdf2_iterations});
        if (!encrypted) return encrypted;
        wallet = std::move(encrypted);
    }
    const SecretString text = wallet_to_json(*wallet);
    if (Status s = write_wallet_text(path, text.view(), overwrite); !s) return std::move(s).error();
    return wallet;
}

}  // namespace vorq
