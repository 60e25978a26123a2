// Probes shared by the reports and the operations commands. They block the calling thread, keep no
// state and print nothing: the caller words its own report lines.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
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

}  // namespace vorq
