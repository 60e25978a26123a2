// Shared pieces of the bridge, DAO and layer-fund tests: settings that point every host at loopback
// (refusing ports unless a test points the bridge or the DAO at a fake), a run of the real binary
// with them in a fresh HOME, standard output captured around an in-process handler, and the plain
// (colourless) report lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "fake_http.hpp"
#include "helpers.hpp"
#include "process.hpp"
#include "vorq/error.hpp"

namespace vorq::test {

// Every host 127.0.0.1 and every port `closed`, the bridge and the DAO included; no VPN addresses,
// no update check.
inline Config loopback_config(std::uint16_t closed) {
    Config config = Config::defaults();
    config.cli.auto_update_check = false;
    config.node.rpc_host = "127.0.0.1";
    config.node.rpc_port = closed;
    config.pool.host = "127.0.0.1";
    config.pool.port = closed;
    config.agent.url = "http://127.0.0.1:" + std::to_string(closed);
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

// Runs vorq with `config` written by the settings writer to ~/.vorq/vorq.toml of a fresh HOME.
inline RunResult run_with(const Config& config, std::vector<std::string> args,
                          std::map<std::string, std::string> env = {}) {
    TempDir home;
    auto toml = config_to_toml(config);
    if (!toml) return RunResult{"", "cannot write settings: " + toml.error().message(), -1, false};
    home.write(".vorq/vorq.toml", *toml);
    RunOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    return run_vorq_home(home, std::move(options));
}

inline std::string loopback_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// The targets (path and query, as sent) of every request `server` received, in order.
inline std::vector<std::string> targets_of(const FakeHttpServer& server) {
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) targets.push_back(request.method + " " + request.target);
    return targets;
}

// What an in-process handler printed on standard output, and its result.
struct Captured {
    Status status;
    std::string out;
};

inline Captured capture(const std::function<Status()>& handler) {
    testing::internal::CaptureStdout();
    Status status = handler();
    return {std::move(status), testing::internal::GetCapturedStdout()};
}

}  // namespace vorq::test
