// Node JSON-RPC client: one request line and one reply line per TCP connection, with a connect
// limit, one deadline over the exchange and up to two retries after connection failures and
// time-outs. Every failure comes back as the error value "Cannot reach node at {host}:{port}" over
// the last attempt's NodeRpcError; nothing a node sends crashes the caller or holds it past the
// limits. Calls block their caller and share no state, so any thread may make them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vorq/error.hpp"
#include "vorq/node_errors.hpp"

namespace vorq {

struct NodeRpcOptions {
    // Name resolution and every connection try, per attempt.
    std::chrono::milliseconds connect_timeout{15000};
    // One deadline over writing the request and reading and checking the reply, per attempt.
    std::chrono::milliseconds request_timeout{90000};
    // Pause before the first retry; doubled before each further one, up to max_retry_delay.
    std::chrono::milliseconds retry_delay{100};
    std::chrono::milliseconds max_retry_delay{5000};
    // Retries after the first attempt (so at most max_retries + 1 attempts).
    std::uint32_t max_retries = 2;
    // Longest reply line, its LF counted.
    std::size_t max_line_bytes = 16777216;
};

// The whole story of one call: the result value, or the kind that ended the last attempt.
struct NodeRpcOutcome {
    std::optional<JsonValue> result;
    std::optional<NodeRpcError> error;
    std::uint32_t attempts = 0;
};

// Calls `method` with `params` on the node at host:port and returns the reply's `result` (any JSON
// value, null included). Failures: "Cannot reach node at {host}:{port}" over the NodeRpcError.
Result<JsonValue> node_rpc_call(std::string_view host, std::uint16_t port, std::string_view method,
                                const nlohmann::json& params, const NodeRpcOptions& options = {});

// The same call, keeping the failure kind and the number of attempts made.
NodeRpcOutcome node_rpc_call_detailed(std::string_view host, std::uint16_t port, std::string_view method,
                                      const nlohmann::json& params, const NodeRpcOptions& options = {});

// The error value node_rpc_call returns for `error` on host:port.
Error node_rpc_failure(std::string_view host, std::uint16_t port, const NodeRpcError& error);

}  // namespace vorq
