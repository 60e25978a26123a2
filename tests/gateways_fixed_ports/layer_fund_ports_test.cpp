// `vorq bright-fold ...` and `vorq calvessa ...` through the real binary against fake daemons on
// their fixed addresses 127.0.0.1:8095 and 127.0.0.1:8096. ctest runs these tests one at a time
// (a resource lock on the two ports); a test is skipped when another program holds its port.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "../gateways_l2/gateways_test_env.hpp"

namespace vorq::test {
namespace {

using Reply = FakeHttpServer::Reply;

// Runs the bright-fold and calvessa commands of the real binary against fake daemons bound to the
// fixed loopback ports 8095 and 8096, with settings that point everywhere else, so a passing run
// shows the commands go to those fixed addresses and not to the configured ones. Each test first
// tries to bind its port and skips itself when that fails. expect_reports runs one subcommand per
// case, checks the exit code and both streams, then compares the daemon's whole request log with
// one GET per case, in case order.
constexpr std::uint16_t k_bright_fold_port = 8095;
constexpr std::uint16_t k_calvessa_port = 8096;

// Turns a failed bind, seen as a std::runtime_error from the FakeHttpServer constructor, into
// nullptr, which each test reads as "port held by another program" and skips on.
std::unique_ptr<FakeHttpServer> daemon_on(std::uint16_t port) {
    try {
        return std::make_unique<FakeHttpServer>(port);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

// Settings whose hosts and ports all lead elsewhere: the commands must not read them.
Config elsewhere() {
    ClosedLoopbackPort closed;
    Config config = loopback_config(closed.port());
    config.node.rpc_host = "127.0.0.9";
    return config;
}

// One subcommand run: word is typed after the group, out is the exact expected standard output,
// target is the path the daemon must see.
struct Case {
    std::string word;
    std::string out;
    std::string target;
};

void expect_reports(const std::string& group, const FakeHttpServer& daemon, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const RunResult r = run_with(elsewhere(), {group, c.word});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << group << " " << c.word;
        EXPECT_EQ(r.err, "");
    }
    // Checked once after all runs: a retry, an extra probe or a request to a different path would
    // make the logged list differ from one GET per case.
    std::vector<std::string> targets;
    for (const Case& c : cases) targets.push_back("GET " + c.target);
    EXPECT_EQ(targets_of(daemon), targets);
}

TEST(LayerFundPorts, BrightFoldReachesItsDaemonOn8095) {
    const auto daemon = daemon_on(k_bright_fold_port);
    if (!daemon) GTEST_SKIP() << "127.0.0.1:8095 is held by another program; the bright-fold daemon cannot be faked";
    daemon->route("GET", "/health", Reply(200));
    daemon->route("GET", "/api/v1/grants",
                  Reply(200, R"({"data":[{"status":"open","title":"Wells","amount_vorq":5}]})"));
    daemon->route("GET", "/api/v1/projects", Reply(404));
    // Balance report traced: accumulated 9 minus disbursed 4 gives the expected "Available: 5"
    // line.
    daemon->route("GET", "/api/v1/fund/balance",
                  Reply(200, R"({"data":{"total_accumulated":9,"total_disbursed":4,"last_block_height":3}})"));
    // The projects case shows that a 404 is only an error line on standard output; expect_reports
    // still requires exit code 0 and an empty standard error.
    expect_reports("bright-fold", *daemon,
                   {{"status", ok("Bright Fold daemon is healthy"), "/health"},
                    {"grants", header("Grants (1)") + "  [open] Wells \u2014 5 VORQ\n", "/api/v1/grants"},
                    {"projects", err("HTTP error: 404 Not Found"), "/api/v1/projects"},
                    {"balance",
                     header("Humanitarian Fund Balance") +
                         "  Accumulated: 9 tessers\n  Disbursed:   4 tessers\n  Available:   5 tessers\n"
                         "  Last block:  3\n",
                     "/api/v1/fund/balance"}});
}

TEST(LayerFundPorts, CalvessaReachesItsDaemonOn8096) {
    const auto daemon = daemon_on(k_calvessa_port);
    if (!daemon) GTEST_SKIP() << "127.0.0.1:8096 is held by another program; the calvessa daemon cannot be faked";
    daemon->route("GET", "/health", Reply(503));
    daemon->route("GET", "/api/v1/missions", Reply(200, R"({"data":[]})"));
    daemon->route("GET", "/api/v1/proposals",
                  Reply(200, R"({"data":[{"status":"review","title":"Dust","requested_budget":12}]})"));
    // A body that is JSON but has no data member makes balance print nothing at all, not even its
    // header, which is the empty out of the last case below.
    daemon->route("GET", "/api/v1/fund/balance", Reply(200, R"({"ok":true})"));
    expect_reports("calvessa", *daemon,
                   {{"status", err("Calvessa unhealthy: 503 Service Unavailable"), "/health"},
                    {"missions", header("Missions (0)"), "/api/v1/missions"},
                    {"proposals", header("Research Proposals (1)") + "  [review] Dust \u2014 12 VORQ\n",
                     "/api/v1/proposals"},
                    {"balance", "", "/api/v1/fund/balance"}});
}

// The one error of these commands, as the program reports it.
TEST(LayerFundPorts, ABodyThatIsNotJsonFailsTheCommand) {
    const auto daemon = daemon_on(k_bright_fold_port);
    if (!daemon) GTEST_SKIP() << "127.0.0.1:8095 is held by another program; the bright-fold daemon cannot be faked";
    daemon->route("GET", "/api/v1/grants", Reply(200, "all good", "text/plain"));
    const RunResult r = run_with(elsewhere(), {"bright-fold", "grants"});
    // Unlike HTTP error statuses, a body that is not JSON ends the command with code 1 and nothing
    // on standard output.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: error decoding response body\n\nCaused by:\n    ")) << r.err;
    // Four newlines: three in the prefix checked above, plus one ending the single cause line, so
    // exactly one cause is reported.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
}

}  // namespace
}  // namespace vorq::test
