// Target words ("core", "edge", their aliases, or "host:port") resolved to node and pool
// endpoints through the topology section. Never fails: a text that is neither a word nor a
// "host:port" with a valid port gives the fixed fallback endpoint, silently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "config/config_text.hpp"

namespace vorq {

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

// core/local/master -> topology.core, edge/relay/vpn -> topology.edge (rpc_host, rpc_port);
// fallback: topology.core's RPC endpoint.
Endpoint resolve_rpc_endpoint(const Config& config, std::string_view target);

// The same words (pool_host, pool_port); fallback: topology.edge's pool endpoint.
Endpoint resolve_pool_endpoint(const Config& config, std::string_view target);

}  // namespace vorq
