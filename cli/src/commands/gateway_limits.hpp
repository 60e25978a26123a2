// Time limits of the gateway commands that only read from their service through the agent client
// (`bridge`, `dao`): the health probe's and the reads' limits, the client's own by default. Tests
// pass small ones.
#pragma once

#include <chrono>

#include "rpc/agent_rpc.hpp"

namespace vorq {

struct GatewayReadLimits {
    std::chrono::milliseconds health = agent_rpc::k_health_timeout;
    std::chrono::milliseconds read = agent_rpc::k_read_timeout;
};

}  // namespace vorq
