/*
 * Supplies the built-in settings, the settings file's place under HOME, the shared wait for the
 * settings lock, tilde expansion and loading. load_config picks the given path or config_path()
 * and returns the defaults when that path cannot be stat'ed. It then reads at most
 * k_max_config_file_bytes, requires UTF-8 and hands the text to parse_config_text, adding the path
 * to any error. config_lock_wait reads the lock wait from one atomic, and replace_config_lock_wait
 * overwrites it.
 */
#include "config/config.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "config/config_text.hpp"
#include "file_read.hpp"
#include "platform.hpp"

namespace vorq {

MinerConfig MinerConfig::defaults() { return {"", "", "auto", "auto", "pool"}; }

OmbrixConfig OmbrixConfig::defaults() {
    return {"/models/ombrix-v2.2-q5_k_m.gguf", "llama_cpp", "cuda", 8002, 4096, 0.7f, 0.9f};
}

DeployConfig DeployConfig::defaults() { return {"edge", "~/.ssh/ssh-key-vorq-edge", "root"}; }

TopologyHostConfig TopologyHostConfig::defaults() { return {"127.0.0.1", 8443, 8333, "127.0.0.1", 8444, std::nullopt}; }

TopologyConfig TopologyConfig::defaults() {
    return {
        {"127.0.0.1", 8443, 8333, "127.0.0.1", 8444, std::string(VORQ_CORE_VPN_ADDRESS)},
        {VORQ_EDGE_VPN_ADDRESS, 8443, 8333, VORQ_EDGE_PUBLIC_ADDRESS, 8444, std::string(VORQ_EDGE_VPN_ADDRESS)},
    };
}

Config Config::defaults() {
    Config config;
    // The fourth value fills the optional websocket_port; the agent URL below uses port 8002, the
    // same as the default ombrix port.
    config.node = {"127.0.0.1", 8443, 8333, std::uint16_t{8445}};
    config.pool = {VORQ_EDGE_PUBLIC_ADDRESS, 8444};
    config.miner = MinerConfig::defaults();
    config.agent = {"http://127.0.0.1:8002", "ombrasel-v2.2"};
    config.ombrix = OmbrixConfig::defaults();
    config.deploy = DeployConfig::defaults();
    config.bridge = {8888};
    config.dao = {8081};
    config.cli = {true};
    config.topology = TopologyConfig::defaults();
    return config;
}

namespace {

// HOME when it is set and valid UTF-8.
std::optional<std::string> home_directory() {
    const char* home = std::getenv("HOME");
    // getenv gives null when HOME is unset; a non-UTF-8 value counts as missing too, so
    // config_path reports that it cannot determine the home directory.
    if (home == nullptr || !utf8_valid(home)) return std::nullopt;
    return std::string(home);
}

}  // namespace

Result<std::string> config_path() {
    const std::optional<std::string> home = home_directory();
    if (!home) return Error("Cannot determine home directory");
    return (std::filesystem::path(*home) / ".vorq" / "vorq.toml").string();
}

Result<std::string> config_lock_path() {
    Result<std::string> path = config_path();
    if (!path) return path;
    return *path + ".lock";
}

namespace {

// Atomic, so a replacement and a read on different threads do not race; it holds the millisecond
// count.
std::atomic<std::chrono::milliseconds::rep> g_config_lock_wait{k_config_lock_wait.count()};

}  // namespace

std::chrono::milliseconds config_lock_wait() { return std::chrono::milliseconds(g_config_lock_wait.load()); }

void replace_config_lock_wait(std::chrono::milliseconds wait) { g_config_lock_wait.store(wait.count()); }

std::string expand_tilde(std::string_view text) {
    // Only a leading ~/ expands: with HOME=/home/a, ~/.ssh/k becomes /home/a/.ssh/k. A bare ~ and
    // ~user/x stay as given, and so does any text when HOME is missing.
    if (text.size() >= 2 && text[0] == '~' && text[1] == '/') {
        if (const std::optional<std::string> home = home_directory()) return *home + std::string(text.substr(1));
    }
    return std::string(text);
}

Result<Config> load_config(const std::optional<std::string>& path) {
    std::string file;
    if (path) {
        file = *path;
    } else {
        Result<std::string> default_path = config_path();
        if (!default_path) return std::move(default_path).error();
        file = std::move(*default_path);
    }

    // A path that cannot be asked about (missing, unsearchable folder, dangling link, empty,
    // holding a NUL byte) means there is no file: the built-in defaults apply.
    struct stat info {};
    // The NUL check comes before stat because c_str() would end the path at the NUL, so stat would
    // look at a different file.
    if (file.empty() || file.find('\0') != std::string::npos || ::stat(file.c_str(), &info) != 0)
        return Config::defaults();

    // The default file is vorq's own and must be a regular file; a named file may be a pipe.
    const FileKind kind = path ? FileKind::any : FileKind::regular_only;
    Result<std::string> text = read_file_capped(file, k_max_config_file_bytes, OsErrorForm::numbered, kind);
    if (!text) return text.error().context("Cannot read config: " + file);
    if (!utf8_valid(*text)) return Error("stream did not contain valid UTF-8").context("Cannot read config: " + file);

    Result<Config> config = parse_config_text(*text);
    if (!config) return config.error().context("Invalid config: " + file);
    return config;
}

}  // namespace vorq
