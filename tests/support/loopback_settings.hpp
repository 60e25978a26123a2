// Settings for black-box runs: every host on loopback at a port that refuses connections, the
// start-up update check off; and a run of the real binary with them in a fresh HOME. Tests point
// the one host or port they exercise at their fake.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "process.hpp"

namespace vorq::test {

// Every host 127.0.0.1, every port (nodes, pools, agent, inference, bridge, DAO) `closed`, no VPN
// addresses, no update check.
inline Config loopback_config(std::uint16_t closed) {
    Config config = Config::defaults();
    config.cli.auto_update_check = false;
    config.node.rpc_host = "127.0.0.1";
    config.node.rpc_port = closed;
    config.pool.host = "127.0.0.1";
    config.pool.port = closed;
    config.agent.url = "http://127.0.0.1:" + std::to_string(closed);
    config.ombrix->port = closed;
    config.bridge.port = closed;
    config.dao.port = closed;
    for (TopologyHostConfig* host : {&config.topology.core, &config.topology.edge}) {
        host->rpc_host = "127.0.0.1";
        host->rpc_port = closed;
        host->p2p_port = closed;
        host->pool_host = "127.0.0.1";
        host->pool_port = closed;
        host->vpn_ip.reset();
    }
    return config;
}

// Runs vorq with `config` written by the settings writer to ~/.vorq/vorq.toml of a fresh HOME, with
// the rest of `options` (its HOME is replaced).
inline RunResult run_with(const Config& config, RunOptions options) {
    TempDir home;
    auto toml = config_to_toml(config);
    if (!toml) return RunResult{"", "cannot write settings: " + toml.error().message(), -1, false};
    home.write(".vorq/vorq.toml", *toml);
    return run_vorq_home(home, std::move(options));
}

inline RunResult run_with(const Config& config, std::vector<std::string> args,
                          std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    return run_with(config, std::move(options));
}

// The same with `input` as standard input.
inline RunResult run_with_input(const Config& config, std::vector<std::string> args, std::optional<std::string> input,
                          std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.args = std::move(args);
    options.stdin_data = std::move(input);
    options.env = std::move(env);
    return run_with(config, std::move(options));
}

}  // namespace vorq::test
