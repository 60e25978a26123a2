// Probes shared by the reports and the operations commands, and the runner of local scripts. They
// block the calling thread, keep no state and print nothing: the caller words its own report lines.
// External programs (`ssh`, `which`, `bash`) are started with argument lists, never through a shell.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorq/error.hpp"

namespace vorq {

inline constexpr std::chrono::milliseconds k_tcp_reachable_timeout{3'000};

// One resolved IPv4 or IPv6 socket address.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Resolves "{host}:{port}": a literal address (IPv6 with or without brackets) directly, a name
// through the system's resolver, addresses in the resolver's order. Names under the reserved
// top-level domain "invalid" fail at once, without a query. Error: the resolver's message.
Result<std::vector<SocketAddress>> resolve_socket_addresses(std::string_view host, std::uint16_t port);

// Opens a TCP connection to `address` within `timeout` and closes it at once, sending nothing.
// Error: the reason the connection failed (for a time-out "Connection timed out").
Status tcp_connect(const SocketAddress& address, std::chrono::milliseconds timeout);

// True at the first of `addresses`, tried in order with `timeout` each, that accepts a connection.
bool tcp_reachable_any(const std::vector<SocketAddress>& addresses, std::chrono::milliseconds timeout);

// Is anything listening at host:port, on any resolved address? Every failure is false.
bool tcp_reachable(std::string_view host, std::uint16_t port,
                   std::chrono::milliseconds timeout = k_tcp_reachable_timeout);

// Connects once to the first resolved address of host:port within `timeout`. Errors:
//   "could not resolve {host}:{port}"           cause: the resolver's message
//   "no socket address resolved for {host}:{port}"
//   "connect failed to {host}:{port}"           cause: the connection's failure
Status tcp_probe(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout);

// How a non-interactive `ssh` run ended: the remote command ran and `ssh` ended well, or not, with
// the reason `ssh` or the remote side gave.
struct SshProbeOutcome {
    bool success = false;
    std::string failure;  // empty on success
};

// Runs `command` on `host` as `user` with the key at `key_path` through `ssh` in batch mode (no
// prompts, 5-second connect limit, a first-seen host key accepted and recorded), output captured,
// standard input empty. The failure text is ssh's standard error, else its standard output (decoded
// as UTF-8, trimmed, line feeds as blanks), else "process exited with status {n}" (or
// "process ended by signal {n} ({name})"). Errors: the user or host would read as an option (see ssh_destination), or
// "could not execute ssh probe against {user}@{host}" with the operating system's reason.
Result<SshProbeOutcome> ssh_probe(std::string_view host, std::string_view key_path, std::string_view user,
                                  std::string_view command);

// Whether `which {program}` ends with success. Every failure, starting `which` included, is false.
bool command_in_path(std::string_view program);

// `relative` itself when it exists seen from the working directory; otherwise the working
// directory's nearest ancestor (the root included) that holds it, as an absolute path. An entry
// that cannot be examined counts as missing. Nothing when no directory holds it.
std::optional<std::string> find_upward(std::string_view relative);

// The error "Script not found from current working directory upward: {relative}".
Error script_not_found_error(std::string_view relative);

// Finds `relative` with find_upward and runs it with `bash` (the found path its only argument) on
// the operator's terminal, in vorq's own working directory and environment, and waits. Errors: the
// script not found, `bash` that cannot be started (the operating system's reason), or
// "script {path} failed ({how it ended})" when it ends with a failure status other than the
// operator's Ctrl+C.
Status run_local_script(std::string_view relative);

}  // namespace vorq
