// One node_rpc_call against a loopback server, next to the same round trip made by a minimal
// blocking-socket client (connect, write the request line, read the reply line, close). The server
// is the same for both: it reads one line and answers with a fixed reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "vorq/node.hpp"

namespace {

// The one line the server writes back for any request line; its trailing LF is what lets read_line
// return true in the raw client.
constexpr std::string_view k_reply = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"chain_height\":12,\"tip_hash\":\"ab\"}}\n";
// The server checks only for this line's LF, not its content.
constexpr std::string_view k_request = "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"getChainInfo\",\"params\":{}}\n";

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Reads up to and including the first LF; false when the peer closes first.
bool read_line(int fd) {
    // Each call has its own buffer, and bytes after the LF are dropped. This works here because
    // each connection carries a single line each way.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        if (std::memchr(buffer, '\n', static_cast<std::size_t>(n)) != nullptr) return true;
    }
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a peer that has closed give an error result instead of raising
        // SIGPIPE in the benchmark process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A zero count is also taken as failure so the loop cannot spin forever.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class LoopbackServer {
public:
    LoopbackServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Port 0 lets the kernel pick a free port, which getsockname then reads back into m_port.
        const sockaddr_in a = loopback(0);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 128) != 0) {
            throw std::runtime_error("listen");
        }
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &length);
        m_port = ntohs(bound.sin_port);
        // The thread starts last, once the socket listens and m_port is set.
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        // serve sees the flag within one 50 ms poll timeout, which bounds how long join waits.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // Connections are served one at a time. Half-closing after the reply lets the client
            // see end of stream.
            if (read_line(c)) write_all(c, k_reply);
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
    }
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Created on first use and shared by both benchmarks, so they measure the same server.
LoopbackServer& server() {
    static LoopbackServer s;
    return s;
}

void BM_NodeRpcCall(benchmark::State& state) {
    const std::uint16_t port = server().port();
    const nlohmann::json params = nlohmann::json::object();
    for (auto _ : state) {
        auto r = vorq::node_rpc_call("127.0.0.1", port, "getChainInfo", params);
        if (!r.ok()) {
            // Stops the benchmark with the call's error report instead of timing failed calls.
            state.SkipWithError(r.error().report().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_NodeRpcCall);

void BM_RawSocketRoundTrip(benchmark::State& state) {
    const sockaddr_in a = loopback(server().port());
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Short-circuit order: write only after connecting, read only after writing. Each
        // iteration times a full connect, request, reply and close.
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
                        write_all(fd, k_request) && read_line(fd);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
        if (!ok) {
            state.SkipWithError("raw round trip failed");
            break;
        }
    }
}
BENCHMARK(BM_RawSocketRoundTrip);

}  // namespace

BENCHMARK_MAIN();
