// `status`: one-screen health check of the whole stack — the core and edge nodes, whether their
// chains are level, the edge host's mining pool and the agent service, one line each, probed one
// after the other. Always succeeds: every failed probe is a warning or error line; an agent probe
// that cannot be made at all (no usable libcurl) is an error line that says why. Node text is
// printed without control characters.
#pragma once

#include "config/config.hpp"
#include "vorq/error.hpp"
#include "vorq/node.hpp"

namespace vorq {

// `rpc` sets the node client's limits (the client's own by default).
Status run_status(const Config& config, const NodeRpcOptions& rpc = {});

}  // namespace vorq
