/*
 * Implements the probes of probes.hpp: name resolution with getaddrinfo, non-blocking TCP connects
 * bounded by poll, ssh and which runs through run_child_captured, and the upward search and bash
 * run of local scripts. resolve_socket_addresses feeds tcp_connect, either through
 * tcp_reachable_any and tcp_reachable or through tcp_probe; find_upward feeds run_local_script.
 * Each function works from its arguments and the system alone, keeping nothing between calls.
 */
#include "probes.hpp"

#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include <filesystem>

#include <fmt/format.h>

#include "child_process.hpp"
#include "file_descriptor.hpp"
#include "ops/service_control.hpp"
#include "vorq/node_protocol.hpp"
#include "vorq/text.hpp"

namespace vorq {
namespace {

// Longest wait honoured; keeps deadline arithmetic far from overflow.
constexpr std::chrono::milliseconds k_max_wait = std::chrono::hours(24 * 365);

// generic_category turns an errno value into the system's text, so every operating-system failure
// here reads alike.
std::string system_text(int error) {
    return std::generic_category().message(error);
}

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// RFC 6761: names under "invalid" never resolve, and resolvers should answer so at once.
bool under_invalid_domain(std::string_view host) {
    std::string name(host);
    // Lower-cases ASCII only and drops one trailing dot: "Foo.INVALID." becomes "foo.invalid",
    // which ends with "invalid" preceded by '.', so true; "notinvalid" fails the dot test.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (!name.empty() && name.back() == '.') name.pop_back();
    constexpr std::string_view k_tld = "invalid";
    if (name == k_tld) return true;
    return name.size() > k_tld.size() && name.ends_with(k_tld) && name[name.size() - k_tld.size() - 1] == '.';
}

// Captured program output as a one-line reason: decoded as UTF-8, trimmed, line feeds as blanks.
std::string one_line(std::string_view bytes) {
    std::string text(trim_white_space(decode_utf8_lossy(bytes)));
    // Trimming runs first, so trailing line feeds vanish instead of becoming blanks.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

bool exists_here(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload does not throw; an entry that cannot be examined reports false,
    // which find_upward reads as missing.
    return std::filesystem::exists(path, error);
}

int poll_millis(std::chrono::steady_clock::duration remaining) {
    // Rounding up keeps a remaining 0.4 ms from becoming a 0 ms poll that spins; a negative
    // remainder clamps to 0 and anything past INT_MAX to INT_MAX, poll's int range.
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(millis, 0, INT_MAX));
}

}  // namespace

Result<std::vector<SocketAddress>> resolve_socket_addresses(std::string_view host, std::uint16_t port) {
    std::string node(host);
    // One pair of brackets is removed, so "[::1]" reaches getaddrinfo as "::1".
    if (node.size() >= 2 && node.front() == '[' && node.back() == ']') node = node.substr(1, node.size() - 2);
    // An empty name, a NUL byte or a reserved "invalid" name cannot resolve: no query is made.
    if (node.empty() || node.find('\0') != std::string::npos || under_invalid_domain(node)) {
        return Error(::gai_strerror(EAI_NONAME));
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is the decimal port, so AI_NUMERICSERV skips a services-database lookup.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* raw = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(node.c_str(), service.c_str(), &hints, &raw);
    // Owned before the rc check so every return frees whatever was allocated; unique_ptr calls the
    // deleter only for a non-null list.
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    // EAI_SYSTEM means the real reason is in errno, not in gai_strerror's text.
    if (rc != 0) return Error(rc == EAI_SYSTEM ? system_text(errno) : std::string(::gai_strerror(rc)));

    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        // Entries with no address or longer than sockaddr_storage are skipped, so the memcpy stays
        // inside storage.
        if (entry->ai_addr == nullptr || entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    return addresses;
}

Status tcp_connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
    // The deadline is fixed once; a negative timeout clamps to 0 and gives an immediate deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::clamp(timeout, std::chrono::milliseconds(0), k_max_wait);
    const FileDescriptor fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return Error(system_text(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) return {};
    // EINPROGRESS or an interrupted call means the connect goes on in the background; its
    // completion shows as the socket becoming writable.
    if (errno != EINPROGRESS && errno != EINTR) return Error(system_text(errno));

    for (;;) {
        const auto remaining = deadline - std::chrono::steady_clock::now();
        pollfd entry{fd.get(), POLLOUT, 0};
        const int ready = ::poll(&entry, 1, poll_millis(remaining));
        if (ready < 0) {
            // After a signal the wait resumes with the remainder recomputed from the same
            // deadline.
            if (errno == EINTR) continue;
            return Error(system_text(errno));
        }
        if (ready == 0) {
            // A zero return counts as a time-out only once the clock has passed the deadline;
            // otherwise poll waits again for what is left.
            if (std::chrono::steady_clock::now() >= deadline) return Error(system_text(ETIMEDOUT));
            continue;
        }
        int error = 0;
        socklen_t length = sizeof(error);
        // Writability alone does not mean success: SO_ERROR holds the connect's outcome, 0 when
        // connected, for example ECONNREFUSED when not.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Error(system_text(errno));
        if (error != 0) return Error(system_text(error));
        return {};
    }
}

bool tcp_reachable_any(const std::vector<SocketAddress>& addresses, std::chrono::milliseconds timeout) {
    // any_of stops at the first success, so three dead addresses at 3 s each take up to 9 s in
    // all.
    return std::any_of(addresses.begin(), addresses.end(),
                       [timeout](const SocketAddress& address) { return tcp_connect(address, timeout).ok(); });
}

bool tcp_reachable(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto addresses = resolve_socket_addresses(host, port);
    return addresses && tcp_reachable_any(*addresses, timeout);
}

Status tcp_probe(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto addresses = resolve_socket_addresses(host, port);
    if (!addresses) return addresses.error().context(fmt::format("could not resolve {}:{}", host, port));
    if (addresses->empty()) return Error(fmt::format("no socket address resolved for {}:{}", host, port));
    // Only the first resolved address is tried, unlike tcp_reachable, which tries them all.
    if (auto connected = tcp_connect(addresses->front(), timeout); !connected) {
        return connected.error().context(fmt::format("connect failed to {}:{}", host, port));
    }
    return {};
}

Result<SshProbeOutcome> ssh_probe(std::string_view host, std::string_view key_path, std::string_view user,
                                  std::string_view command) {
    auto destination = ssh_destination(user, host);
    // A user or host refused by ssh_destination ends the probe before ssh is started.
    if (!destination) return std::move(destination).error();
    const ChildCommand ssh{"ssh",
                           {"-i", std::string(key_path), "-o", "BatchMode=yes", "-o", "ConnectTimeout=5", "-o",
                            "NumberOfPasswordPrompts=0", "-o", "StrictHostKeyChecking=accept-new", destination.value(),
                            std::string(command)},
                           {}};
    auto run = run_child_captured(ssh);
    if (!run) return run.error().context(fmt::format("could not execute ssh probe against {}", destination.value()));
    if (run->status.success()) return SshProbeOutcome{true, ""};
    // Standard error first, since ssh writes its own failures there; then standard output; then
    // the exit status.
    std::string failure = one_line(run->err);
    if (failure.empty()) failure = one_line(run->out);
    if (failure.empty()) {
        const ExitStatus& status = run->status;
        // For example, an exit code of 255 with no output gives "process exited with status 255".
        failure = status.kind == ExitStatus::Kind::exited ? fmt::format("process exited with status {}", status.code)
                                                          : fmt::format("process {}", status.describe());
    }
    return SshProbeOutcome{false, std::move(failure)};
}

bool command_in_path(std::string_view program) {
    const auto run = run_child_captured(ChildCommand{"which", {std::string(program)}, {}});
    return run && run->status.success();
}

std::optional<std::string> find_upward(std::string_view relative) {
    namespace fs = std::filesystem;
    const fs::path wanted{std::string(relative)};
    // The path as given is returned when it exists from the working directory, before any absolute
    // form is built.
    if (exists_here(wanted)) return std::string(relative);
    std::error_code error;
    fs::path dir = fs::current_path(error);
    if (error) return std::nullopt;
    while (true) {
        const fs::path candidate = dir / wanted;
        if (exists_here(candidate)) return candidate.string();
        // The parent of "/" is "/" again, so without this check the loop would never end.
        if (!dir.has_relative_path()) return std::nullopt;  // the root was the last one tried
        dir = dir.parent_path();
    }
}

Error script_not_found_error(std::string_view relative) {
    return Error(fmt::format("Script not found from current working directory upward: {}", relative));
}

Status run_local_script(std::string_view relative) {
    const auto found = find_upward(relative);
    if (!found) return script_not_found_error(relative);
    const auto status = run_child_on_terminal(ChildCommand{"bash", {*found}, {}});
    if (!status) return status.error();
    // An end by the operator counts as success, so Ctrl+C is not reported as a failed script.
    if (status->success() || status->stopped_by_operator()) return {};
    return Error(fmt::format("script {} failed ({})", *found, status->describe()));
}

}  // namespace vorq
