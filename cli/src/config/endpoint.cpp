/*
 * Turns a target text into a host and port. A known word picks a topology host, otherwise a
 * "host:port" text is split, and anything else falls back to a fixed topology entry.
 */
#include "config/endpoint.hpp"

namespace vorq {

namespace {

// The host record that a target word selects, or null.
const TopologyHostConfig* host_for_word(const Config& config, std::string_view target) {
    const std::string word = word_form(target);
    // Words are compared after trimming and lower-casing, so " Core " selects topology.core.
    if (word == "core" || word == "local" || word == "master") return &config.topology.core;
    if (word == "edge" || word == "relay" || word == "vpn") return &config.topology.edge;
    return nullptr;
}

// "host:port" split at the first colon, with a valid u16 port.
bool split_host_port(std::string_view target, Endpoint& out) {
    // The split is at the first colon, so "a:b:1" fails with port text "b:1" and falls back. The
    // host part may be empty, as in ":80".
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos) return false;
    std::uint64_t port = 0;
    if (parse_unsigned_decimal(target.substr(colon + 1), 0xFFFF, port) != ParseUnsignedError::none) return false;
    out.host = std::string(target.substr(0, colon));
    out.port = static_cast<std::uint16_t>(port);
    return true;
}

}  // namespace

Endpoint resolve_rpc_endpoint(const Config& config, std::string_view target) {
    if (const TopologyHostConfig* host = host_for_word(config, target)) return {host->rpc_host, host->rpc_port};
    Endpoint explicit_endpoint;
    if (split_host_port(target, explicit_endpoint)) return explicit_endpoint;
    // Anything else, even "host:99999" with its port out of range, gives topology.core's RPC
    // endpoint with no error.
    return {config.topology.core.rpc_host, config.topology.core.rpc_port};
}

Endpoint resolve_pool_endpoint(const Config& config, std::string_view target) {
    if (const TopologyHostConfig* host = host_for_word(config, target)) return {host->pool_host, host->pool_port};
    Endpoint explicit_endpoint;
    if (split_host_port(target, explicit_endpoint)) return explicit_endpoint;
    return {config.topology.edge.pool_host, config.topology.edge.pool_port};
}

}  // namespace vorq
