// TCP probes against real sockets on 127.0.0.1; the unresolvable name lies under ".invalid", which
// fails without a query.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <string>
#include <vector>

#include "fake_http.hpp"
#include "probes.hpp"

namespace vorq {
namespace {

using namespace std::chrono_literals;

// A name under the reserved ".invalid" domain, shared so that every unresolved case below uses the
// same text; TcpProbe embeds it verbatim in the expected message.
constexpr const char* k_unresolvable = "vorq-probe-test.invalid";

// The boolean probe has three outcomes. A listening port gives true. A refused connect, a failed
// lookup and an empty host all give a plain false with no detail about which one failed.
TEST(TcpReachable, ListeningClosedAndUnresolvable) {
    const test::LoopbackListener listening;
    const test::ClosedLoopbackPort closed;
    EXPECT_TRUE(tcp_reachable("127.0.0.1", listening.port()));
    EXPECT_FALSE(tcp_reachable("127.0.0.1", closed.port()));
    EXPECT_FALSE(tcp_reachable(k_unresolvable, 80));
    // An empty host counts as unresolvable rather than meaning some local default.
    EXPECT_FALSE(tcp_reachable("", 80));
}

// The list is built by hand with the refused address first. tcp_reachable_any can then only return
// true by moving past a refused address to the next one instead of stopping.
TEST(TcpReachable, TriesEveryAddressInOrder) {
    const test::LoopbackListener listening;
    const test::ClosedLoopbackPort closed;
    auto addresses = resolve_socket_addresses("127.0.0.1", closed.port());
    const auto second = resolve_socket_addresses("127.0.0.1", listening.port());
    ASSERT_TRUE(addresses.ok() && second.ok());
    // Each literal resolves to exactly one address (ResolveSocketAddresses checks this), so
    // appending gives the two-entry list checked next.
    addresses->insert(addresses->end(), second->begin(), second->end());
    ASSERT_EQ(addresses->size(), 2u);

    EXPECT_TRUE(tcp_reachable_any(*addresses, 1s));
    // The refused address alone gives false, and so does an empty list; an empty list is a false
    // result, not an error.
    EXPECT_FALSE(tcp_reachable_any({addresses->front()}, 1s));
    EXPECT_FALSE(tcp_reachable_any({}, 1s));
    // The single-attempt probe stops at the first address.
    const auto first = tcp_connect(addresses->front(), 1s);
    ASSERT_FALSE(first.ok());
    // tcp_connect reports the bare system error text, whereas tcp_probe wraps the same text as a
    // cause under its own message.
    EXPECT_EQ(first.error().message(), "Connection refused");
}

TEST(ResolveSocketAddresses, LiteralsNeedNoResolver) {
    struct Case {
        const char* host;
        int family;
    };
    for (const Case c : {Case{"127.0.0.1", AF_INET}, Case{"::1", AF_INET6}, Case{"[::1]", AF_INET6}}) {
        const auto addresses = resolve_socket_addresses(c.host, 8080);
        ASSERT_TRUE(addresses.ok()) << c.host << ": " << addresses.error().message();
        ASSERT_EQ(addresses->size(), 1u) << c.host;
        EXPECT_EQ(addresses->front().storage.ss_family, c.family) << c.host;
        const auto port = c.family == AF_INET
            ? reinterpret_cast<const sockaddr_in&>(addresses->front().storage).sin_port
            : reinterpret_cast<const sockaddr_in6&>(addresses->front().storage).sin6_port;
        EXPECT_EQ(ntohs(port), 8080) << c.host;
    }
    for (const char* host : {k_unresolvable, "INVALID", "x.Invalid.", ""}) {
        EXPECT_FALSE(resolve_socket_addresses(host, 80).ok()) << host;
    }
}

TEST(TcpProbe, SuccessAndItsThreeErrors) {
    const test::LoopbackListener listening;
    const test::ClosedLoopbackPort closed;
    EXPECT_TRUE(tcp_probe("127.0.0.1", listening.port(), 3s).ok());

    const auto refused = tcp_probe("127.0.0.1", closed.port(), 3s);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "connect failed to 127.0.0.1:" + std::to_string(closed.port()));
    EXPECT_EQ(refused.error().causes(), std::vector<std::string>{"Connection refused"});

    const auto unresolved = tcp_probe(k_unresolvable, 4000, 3s);
    ASSERT_FALSE(unresolved.ok());
    // A lookup failure uses "could not resolve" plus host:port instead of "connect failed", so
    // callers can tell resolution from connection failures by message.
    EXPECT_EQ(unresolved.error().message(), std::string("could not resolve ") + k_unresolvable + ":4000");
    EXPECT_EQ(unresolved.error().causes(), std::vector<std::string>{"Name or service not known"});
}

// A listener whose one-place queue is taken: further connects hang until their time-out.
TEST(TcpProbe, TimeOut) {
    // The test relies on this listener's accept queue filling up after a few connects that nobody
    // accepts.
    const test::LoopbackListener saturated(0);
    const auto addresses = resolve_socket_addresses("127.0.0.1", saturated.port());
    ASSERT_TRUE(addresses.ok());
    bool hanging = false;
    // Up to four connects are tried, each limited to 200 ms. The first one that fails shows that
    // later connects are left waiting rather than queued.
    for (int i = 0; i < 4 && !hanging; ++i) {
        hanging = !tcp_connect(addresses->front(), 200ms).ok();  // queued connections stay until accepted
    }
    // Some kernels refuse or complete such connects instead of leaving them pending, so the test
    // is skipped there rather than failing.
    if (!hanging) GTEST_SKIP() << "this kernel does not leave connects to a full listener hanging";

    const auto started = std::chrono::steady_clock::now();
    const auto late = tcp_probe("127.0.0.1", saturated.port(), 200ms);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message(), "connect failed to 127.0.0.1:" + std::to_string(saturated.port()));
    EXPECT_EQ(late.error().causes(), std::vector<std::string>{"Connection timed out"});
    // The lower bound shows the probe waited its full limit. The upper bound fails the test if the
    // probe ignored the 200 ms limit.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 2s);
    // The boolean probe also takes a time-out, and a hang past it gives false.
    EXPECT_FALSE(tcp_reachable("127.0.0.1", saturated.port(), 100ms));
}

}  // namespace
}  // namespace vorq
