// `doctor`: the operator's preflight check of the whole environment: the loaded settings, the local
// tools, the mining setup, the local Docker installation, the edge host's readiness for deployment
// over `ssh`, the core and edge nodes and pools, the VPN addresses and the agent service. One status
// line per check under section headers, always in the same order.
//
// Checks that do not depend on one another run at the same time (each network probe, each external
// program); the report still prints in its fixed order, each line once its check has ended. So with
// every endpoint silent, doctor takes about its longest single time limit, not their sum.
//
// Result: success after "Doctor passed", or the error "Doctor found {n} hard failure(s)". The only
// early end is a missing home directory (the error of config_path). Nothing is written.
#pragma once

#include <chrono>
#include <cstdint>

#include "config/config.hpp"
#include "rpc/agent_rpc.hpp"
#include "vorq/error.hpp"
#include "vorq/node.hpp"

namespace vorq {

struct DoctorOptions {
    // Pool target, SSH port, core pool and edge pool.
    std::chrono::milliseconds probe_timeout{3'000};
    // Core VPN and edge VPN.
    std::chrono::milliseconds vpn_timeout{5'000};
    // The agent service's health.
    std::chrono::milliseconds health_timeout = agent_rpc::k_health_timeout;
    // Core RPC and edge RPC (the node client's own limits by default).
    NodeRpcOptions rpc{};
    // The port probed on the edge host for `ssh`.
    std::uint16_t ssh_port = 22;
};

Status run_doctor(const Config& config, const DoctorOptions& options = {});

}  // namespace vorq
