// `dashboard`: opens http://{node.rpc_host}:3000 in the operator's browser.
#pragma once

#include "config/config.hpp"
#include "vorq/error.hpp"

namespace vorq {

// The dashboard address: "http://", node.rpc_host exactly as configured, ":3000".
std::string dashboard_url(const Config& config);

// Prints "Opening {url}" and starts the URL opener without waiting; its start failure is the error.
Status run_dashboard(const Config& config);

}  // namespace vorq
