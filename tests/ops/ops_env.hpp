// Shared pieces of the operations tests: loopback settings with the operator's key in the temporary
// HOME, a run of the real binary with fake programs on PATH, and, for in-process runs, scoped
// changes of an environment variable and of the working directory.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "helpers.hpp"
#include "loopback_settings.hpp"
#include "process.hpp"

namespace vorq::test {

inline constexpr std::string_view k_prefix =
    "cd /root/vorq-2.9.6/docker && docker compose -f docker-compose.v3-mainnet.yml ";

// Every host 127.0.0.1 and every port `port`, no VPN addresses, no update check, the key at
// ~/.ssh/vorq-edge.
inline Config ops_config(std::uint16_t port = 1) {
    Config config = loopback_config(port);
    config.deploy.ssh_key = "~/.ssh/vorq-edge";
    config.deploy.ssh_user = "root";
    return config;
}

// A temporary HOME holding `config` as ~/.vorq/vorq.toml.
class OpsHome {
public:
    explicit OpsHome(const Config& config) { write(config); }
    void write(const Config& config) const {
        auto toml = config_to_toml(config);
        if (!toml) throw std::runtime_error(toml.error().message());
        m_dir.write(".vorq/vorq.toml", *toml);
    }
    const TempDir& dir() const { return m_dir; }
    std::string key_path() const { return m_dir.str() + "/.ssh/vorq-edge"; }

private:
    TempDir m_dir;
};

struct OpsRun {
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    // Replaces the whole PATH (the fakes' folder comes first in both cases).
    std::optional<std::string> path;
};

// vorq in `home` with `bin` first on PATH.
inline RunResult run_ops(const OpsHome& home, const FakeBin& bin, OpsRun run) {
    RunOptions options;
    options.args = std::move(run.args);
    options.cwd = std::move(run.cwd);
    if (run.path) {
        options.env["PATH"] = bin.dir() + (run.path->empty() ? "" : ":" + *run.path);
    } else {
        options.path_prefix = {bin.dir()};
    }
    return run_vorq_home(home.dir(), std::move(options));
}

// Sets an environment variable of this process while alive; the old value (or none) comes back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) m_old = old;
        ::setenv(m_name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// This process works in `dir` while alive.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() {
        std::error_code ignored;
        std::filesystem::current_path(m_old, ignored);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path m_old;
};

}  // namespace vorq::test
