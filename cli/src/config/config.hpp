// The operator's settings: the Config record with its built-in defaults, the settings file
// ~/.vorq/vorq.toml (location, loading, writing), validation and the change of one setting.
// Every operation that can fail returns the one error value; loading never writes anything,
// and the file is written only whole, only by save_config, always at config_path(), and only
// while save_config holds the settings lock (config_lock_path()) for the whole change.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorq/error.hpp"

namespace vorq {

struct NodeConfig {
    std::string rpc_host;
    std::uint16_t rpc_port = 0;
    std::uint16_t p2p_port = 0;
    std::optional<std::uint16_t> websocket_port;
    bool operator==(const NodeConfig&) const = default;
};

struct PoolConfig {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const PoolConfig&) const = default;
};

struct MinerConfig {
    std::string wallet;
    std::string btc_wallet;
    std::string threads;
    std::string backend;
    std::string profile;
    static MinerConfig defaults();
    bool operator==(const MinerConfig&) const = default;
};

struct AgentConfig {
    std::string url;
    std::string model;
    bool operator==(const AgentConfig&) const = default;
};

struct OmbrixConfig {
    std::string model_path;
    std::string backend;
    std::string device;
    std::uint16_t port = 0;
    std::uint64_t max_context = 0;
    float temperature = 0.0f;
    float top_p = 0.0f;
    static OmbrixConfig defaults();
    bool operator==(const OmbrixConfig&) const = default;
};

struct DeployConfig {
    std::string default_server;
    std::string ssh_key;
    std::string ssh_user;
    static DeployConfig defaults();
    bool operator==(const DeployConfig&) const = default;
};

struct BridgeConfig {
    std::uint16_t port = 0;
    bool operator==(const BridgeConfig&) const = default;
};

struct DaoConfig {
    std::uint16_t port = 0;
    bool operator==(const DaoConfig&) const = default;
};

struct CliConfig {
    bool auto_update_check = true;
    bool operator==(const CliConfig&) const = default;
};

struct TopologyHostConfig {
    std::string rpc_host;
    std::uint16_t rpc_port = 0;
    std::uint16_t p2p_port = 0;
    std::string pool_host;
    std::uint16_t pool_port = 0;
    std::optional<std::string> vpn_ip;
    // The local host record: everything on 127.0.0.1, no VPN address.
    static TopologyHostConfig defaults();
    bool operator==(const TopologyHostConfig&) const = default;
};

struct TopologyConfig {
    TopologyHostConfig core;
    TopologyHostConfig edge;
    // Core on loopback, edge at the deployment's VPN and public addresses; both with a VPN address.
    static TopologyConfig defaults();
    bool operator==(const TopologyConfig&) const = default;
};

// A plain value type: copying it is the deep copy (it shares nothing with its source).
struct Config {
    NodeConfig node;
    PoolConfig pool;
    MinerConfig miner;
    AgentConfig agent;
    std::optional<OmbrixConfig> ombrix;
    DeployConfig deploy;
    BridgeConfig bridge;
    DaoConfig dao;
    CliConfig cli;
    TopologyConfig topology;

    // Every section at its default, `ombrix` present.
    static Config defaults();
    [[nodiscard]] Config clone() const { return *this; }
    bool operator==(const Config&) const = default;
};

// A settings file holds a few hundred bytes; a file past this cap is refused before it is parsed.
inline constexpr std::size_t k_max_config_file_bytes = 1024 * 1024;

// $HOME/.vorq/vorq.toml. Error "Cannot determine home directory" when HOME is unset or not UTF-8.
Result<std::string> config_path();

// config_path() followed by ".lock": the file whose exclusive lock (flock) every change of the
// settings file holds from its read to its rename. The lock file stays; it holds nothing.
Result<std::string> config_lock_path();

// How long a change of the settings file waits for another one to finish before it gives up.
inline constexpr std::chrono::milliseconds k_config_lock_wait{10000};

// The wait the commands pass: k_config_lock_wait unless replaced. Only a testing build of vorq
// replaces it (with a short wait, to see the give-up); nothing else changes it.
std::chrono::milliseconds config_lock_wait();
void replace_config_lock_wait(std::chrono::milliseconds wait);

// "~/rest" becomes $HOME + "/rest" when HOME is set and UTF-8; every other text is returned unchanged.
std::string expand_tilde(std::string_view text);

// Reads the settings from `path` (verbatim) or, without one, from config_path(). A path whose
// metadata cannot be read gives Config::defaults(). The default file must be a regular file: a
// pipe, device or folder there is refused at once, without waiting; a path given here may be any
// readable file (a pipe of process substitution too). Errors: "Cannot determine home directory",
// "Cannot read config: {path}" (cause: the OS error, or "{path} is not a regular file"),
// "Invalid config: {path}" (cause: a diagnostic with line, column, the line with a marker, the
// description and the key path).
Result<Config> load_config(const std::optional<std::string>& path);

// Maps one TOML document (a leading byte-order mark allowed) onto a Config. The error's message
// is the diagnostic that load_config puts under "Invalid config: {path}".
Result<Config> parse_config_text(std::string_view text);

// The settings document, byte for byte. Error "out-of-range value for u64 type" when
// ombrix.max_context does not fit a TOML integer.
Result<std::string> config_to_toml(const Config& config);

// Makes the record to write while the settings are locked; a change of one setting reads the
// current file inside it (load_config), so no other change can come between its read and write.
using ConfigProducer = std::function<Result<Config>()>;

// The one writer of the settings file. Creates the folders of config_path(), takes the exclusive
// lock on config_lock_path() (waiting at most `lock_wait` while another process holds it), and,
// holding it, calls `produce` and writes its record's document to config_path() with
// write_file_atomically: a failure keeps the old file whole, an existing file keeps its
// permission bits, and a link there is kept and the file at the end of its chain of links
// replaced, or made when the link points to nothing yet (its folder must exist). The lock file
// stays beside config_path(), a link or not. The lock goes when the call returns. Errors: "Cannot
// determine home directory"; "Cannot lock the settings: {lock}" with the OS error as cause;
// "Cannot lock the settings: {lock} is held by another process (waited {n} ms)"; the error of
// `produce` or of config_to_toml (nothing written); "{path}: Too many levels of symbolic links
// (os error 40)" for links that loop; other OS errors as "{reason} (os error {n})".
Status save_config(const ConfigProducer& produce, std::chrono::milliseconds lock_wait = config_lock_wait());

// save_config of a whole record, whatever the file holds now (the onboarding wizard's write).
Status save_config(const Config& config, std::chrono::milliseconds lock_wait = config_lock_wait());

// Ready-to-print messages of the failed checks, each list in check order.
struct ValidationReport {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Checks the record; asks the file system only whether deploy.ssh_key exists. Never fails.
ValidationReport validate_config(const Config& config);

// Prints the "Config Validation" report (header, warnings, errors, verdict). Error
// "Config validation failed with {n} error(s)" after printing when there is any error.
Status print_validation_report(const Config& config);

// The 38 keys that set_config_value knows, in the order of its unknown-key message.
const std::vector<std::string_view>& settable_config_keys();

// Inside save_config (so under the settings lock): loads the default file, sets one field from
// `value` and saves the whole record; then prints "✓ {key} = {value}" with the value cleaned for
// the terminal (terminal_text). Errors: the lock errors,
// the load error, "Unknown config key: ...", the converter's message, the write error; nothing is
// written on any of them.
Status set_config_value(std::string_view key, std::string_view value,
                        std::chrono::milliseconds lock_wait = config_lock_wait());

}  // namespace vorq
