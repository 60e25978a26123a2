// Control of the stack's services on the edge host: start, stop, restart and follow the logs of the
// compose services that a service word names ("all", "node", "agent", "ombrix", ...). Each control
// runs one `docker compose` line on the edge host over `ssh` with the operator's key and user, on
// the operator's terminal, and waits for it.
//
// Results: nothing, or the error that ended the control: an unknown service word (nothing printed,
// nothing started), a user or host that would read as an `ssh` option, `ssh` that cannot be
// started (the operating system's reason), or `ssh` that ended with a failure status (its own or
// the remote command's). An `ssh` stopped by the operator (Ctrl+C) is no failure.
#pragma once

#include <string>
#include <string_view>

#include "child_process.hpp"
#include "config/config.hpp"
#include "vorq/error.hpp"

namespace vorq {

// The stack's compose project on the edge host.
inline constexpr std::string_view k_remote_stack_dir = "/root/vorq-2.9.6/docker";
inline constexpr std::string_view k_remote_compose_file = "docker-compose.v3-mainnet.yml";
inline constexpr std::string_view k_remote_compose_prefix =
    "cd /root/vorq-2.9.6/docker && docker compose -f docker-compose.v3-mainnet.yml ";

// `ssh` ends with this status for its own failures (connection, authentication, bad arguments);
// any other status is the remote command's.
inline constexpr int k_ssh_own_failure_status = 255;

// The compose service names of a service word, separated by single blanks ("all" for the whole
// project). The word is compared exactly. Error "Unsupported service target '{word}'. Supported
// targets: all, node, core, pool, miner, agent, ai-native, ombrix, inference, bridge, dao,
// website, redis, monitoring".
Result<std::string> resolve_service_target(std::string_view word);

// The host of a target word, trimmed and ASCII-lower-cased first: core, local, master give
// topology.core.rpc_host; edge, vpn, relay give topology.edge.rpc_host (both unchanged); any other
// text is itself the host. Never fails.
std::string resolve_target_host(const Config& config, std::string_view target);

// "{user}@{host}", the one `ssh` argument naming where to go. Errors when the user or the host
// begins with "-", so that a setting or a typed word can never become an `ssh` option:
// "Refusing ssh user '{user}': a user name must not begin with '-' (deploy.ssh_user)" and
// "Refusing ssh host '{host}': a host must not begin with '-'".
Result<std::string> ssh_destination(std::string_view user, std::string_view host);

// Success when `ssh` ended well or was stopped by the operator; otherwise
// "ssh to {destination} failed ({how it ended})" for ssh's own failure (status 255, a signal) and
// "remote command on {destination} failed (exit status {n})" for any other status.
Status ssh_outcome(std::string_view destination, const ExitStatus& status);

// Runs `command` on `host` as `user` with the key at `key_path`: `ssh -i KEY USER@HOST COMMAND`,
// each value one argument, on the operator's terminal; waits for it.
Status run_remote_command(std::string_view host, std::string_view key_path, std::string_view user,
                          std::string_view command);

Status start_service(const Config& config, std::string_view word);
Status stop_service(const Config& config, std::string_view word);
Status restart_service(const Config& config, std::string_view word);
Status tail_service_logs(const Config& config, std::string_view word);

}  // namespace vorq
