// `vorq fluxen` through the real binary against a fake agent service on 127.0.0.1: the request of
// every subcommand, the reports of the main replies, typed-reader fallbacks, percent-encoded ids,
// the unreachable and time-out paths.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/fluxen.hpp"
#include "market_test_env.hpp"

namespace vorq::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Reply = FakeHttpServer::Reply;

using Fluxen = MarketFixture;

// Only the run of slashes at the very end is removed. Inner double slashes stay, an all-slash
// string becomes empty, and non-ASCII text before the final slash is kept.
TEST(TrimTrailingSlashes, RemovesEveryTrailingSlashOnly) {
    EXPECT_EQ(trim_trailing_slashes("http://127.0.0.1:8002///"), "http://127.0.0.1:8002");
    EXPECT_EQ(trim_trailing_slashes("http://h/a//b"), "http://h/a//b");
    EXPECT_EQ(trim_trailing_slashes("///"), "");
    EXPECT_EQ(trim_trailing_slashes(""), "");
    EXPECT_EQ(trim_trailing_slashes("http://h/\u00e9/"), "http://h/\u00e9");
}

// Each subcommand sends one bodiless GET. Ids are percent-encoded as a single path segment, so /,
// ?, =, #, space and even a lone dot are escaped, and a ../ id stays inside the chains segment.
// The configured URL ends in //, which must not add extra slashes before the path.
TEST_F(Fluxen, EachSubcommandSendsItsOneGet) {
    struct Case {
        std::vector<std::string> args;
        std::string target;
    };
    const Case cases[] = {
        {{"chains"}, "/fluxen/chains"},
        {{"chain", "eth-1"}, "/fluxen/chains/eth-1"},
        {{"chain", "a/b"}, "/fluxen/chains/a%2Fb"},
        {{"pending"}, "/fluxen/messages/pending"},
        {{"get", "m?x=1#y"}, "/fluxen/messages/m%3Fx%3D1%23y"},
        {{"get", "."}, "/fluxen/messages/%2E"},
        {{"stats"}, "/fluxen/stats"},
        {{"validators", "../../qelm/jobs"}, "/fluxen/chains/..%2F..%2Fqelm%2Fjobs/validators"},
        {{"validators", "cosmos hub"}, "/fluxen/chains/cosmos%20hub/validators"},
    };
    for (const Case& c : cases) {
        // A fresh server for each case, so requests() holds only this run's GET.
        FakeHttpServer service;
        config.agent.url = service.base_url() + "//";
        std::vector<std::string> args{"fluxen"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        const auto seen = service.requests();
        ASSERT_EQ(seen.size(), 1u) << c.target;
        EXPECT_EQ(seen[0].method, "GET");
        EXPECT_EQ(seen[0].target, c.target);
        EXPECT_EQ(seen[0].body, "");
    }
}

// Status first GETs /health, then /fluxen/status. It prints a labelled line only for members of
// the expected type, then the whole reply: here the float pending count and the numeric mode are
// skipped. The status body is used even on a 500, and an undecodable body becomes a warning under
// the header.
TEST_F(Fluxen, StatusShowsTheReadableMembersThenTheWholeReply) {
    const json partial{{"registered_chains", 4}, {"pending_messages", 2.0}, {"mode", 1}};
    const json full{{"registered_chains", 0}, {"pending_messages", 2}, {"total_relayed", 18446744073709551615u},
                    {"mode", "active"}};
    agent.route("GET", "/health", Reply(200));
    agent.route("GET", "/fluxen/status", Reply(200, partial.dump()));
    RunResult r = run({"fluxen", "status"});
    EXPECT_EQ(r.code, 0);
    // The 17-character label is written whole, then one space.
    EXPECT_EQ(r.out, header("VORQ Fluxen (L3)") + "  Registered chains 4\n" + dump(partial) + "\n");
    const auto seen = agent.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/health");
    EXPECT_EQ(seen[1].target, "/fluxen/status");

    agent.route("GET", "/fluxen/status", Reply(500, full.dump()));
    r = run({"fluxen", "status"});
    // With every member readable, all four lines appear, and the maximum u64 total is printed
    // whole.
    EXPECT_EQ(r.out, header("VORQ Fluxen (L3)") + "  Registered chains 0\n" + kv("Pending messages", "2") +
                         kv("Total relayed", "18446744073709551615") + kv("Mode", "active") + dump(full) + "\n");

    agent.route("GET", "/fluxen/status", Reply(200, "[1,"));
    r = run({"fluxen", "status"});
    // Truncated JSON yields only the warning with the decode text; no labelled lines or dump
    // follow.
    EXPECT_EQ(r.out, header("VORQ Fluxen (L3)") + warn("Fluxen status unavailable: " + k_decode_failure) + "\n");
}

// When the health check fails, status prints the error and a start hint and stops without the
// closing empty line. The URL is shown without the configured trailing slash.
TEST_F(Fluxen, StatusOfAnAgentThatDoesNotAnswerEndsWithoutTheEmptyLine) {
    config.agent.url = refused_url() + "/";
    RunResult r = run({"fluxen", "status"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("VORQ Fluxen (L3)") + err("AI Native agent unreachable at " + refused_url()) +
                         info("Start with: vorq agent start"));

    // chains makes no health check: the failed GET itself is reported.
    r = run({"fluxen", "chains"});
    // The warning names the full URL of the failed send and, unlike status, is followed by the
    // empty line.
    EXPECT_EQ(r.out, header("Fluxen \u2014 Registered Chains") +
                         warn("Fluxen unavailable: " + send_failure(refused_url() + "/fluxen/chains")) + "\n");
}

// An empty array prints the no-chains text, and an object reply is dumped whole. Each array
// element gets one line: a missing or non-string id or name prints ?, a non-string rpc_url prints
// -, a non-object element prints all fallbacks, and control characters print as U+FFFD.
TEST_F(Fluxen, ChainsAreListedOneLineEach) {
    struct Case {
        json reply;
        std::string report;
    };
    const Case cases[] = {
        {json::array(), info("No chains registered.")},
        {json{{"chains", json::array()}}, dump(json{{"chains", json::array()}})},
        {json::array({json{{"chain_id", "eth"}, {"name", "Ethereum"}, {"rpc_url", "http://e:8545"}},
                      json{{"chain_id", 1}, {"name", "Vorq"}}, 7,
                      json{{"chain_id", "x\u001b[1A"}, {"name", nullptr}, {"rpc_url", false}}}),
         "  [eth] Ethereum  rpc=http://e:8545\n  [?] Vorq  rpc=-\n  [?] ?  rpc=-\n  [x\uFFFD[1A] ?  rpc=-\n"},
    };
    for (const Case& c : cases) {
        agent.route("GET", "/fluxen/chains", Reply(200, c.reply.dump()));
        const RunResult r = run({"fluxen", "chains"});
        EXPECT_EQ(r.out, header("Fluxen \u2014 Registered Chains") + c.report + "\n");
    }
}

// chain, get, pending and validators print the whole reply under a title that shows the id
// unencoded; a 404 body that is JSON is still shown as the reply.
TEST_F(Fluxen, WholeReplyReportsAndTheirWarnings) {
    const json chain{{"chain_id", "a/b"}, {"height", 9}};
    const json missing{{"error", "no such message"}};
    const json pending = json::array({json{{"id", "m1"}}});
    const json validators = json::array({"v1", "v2"});
    agent.route("GET", "/fluxen/chains/a%2Fb", Reply(200, chain.dump()));
    agent.route("GET", "/fluxen/messages/m%201", Reply(404, missing.dump()));
    agent.route("GET", "/fluxen/messages/pending", Reply(200, pending.dump()));
    agent.route("GET", "/fluxen/chains/a%2Fb/validators", Reply(200, validators.dump()));
    EXPECT_EQ(run({"fluxen", "chain", "a/b"}).out, header("Chain: a/b") + dump(chain) + "\n");
    EXPECT_EQ(run({"fluxen", "get", "m 1"}).out, header("Fluxen Message: m 1") + dump(missing) + "\n");
    EXPECT_EQ(run({"fluxen", "pending"}).out, header("Fluxen \u2014 Pending Messages") + dump(pending) + "\n");
    EXPECT_EQ(run({"fluxen", "validators", "a/b"}).out,
              header("Validators for chain: a/b") + dump(validators) + "\n");

    // Bodies that are not JSON: each subcommand's own warning.
    struct Case {
        std::vector<std::string> args;
        std::string title, warning;
    };
    const Case cases[] = {
        {{"chain", "c"}, "Chain: c", "Chain not found: "},
        {{"get", "g"}, "Fluxen Message: g", "Message not found: "},
        {{"pending"}, "Fluxen \u2014 Pending Messages", "Fluxen unavailable: "},
        {{"validators", "c"}, "Validators for chain: c", "Fluxen unavailable: "},
        {{"stats"}, "Fluxen Relay Stats", "Fluxen unavailable: "},
    };
    FakeHttpServer empty;  // answers 404 with an empty body everywhere
    config.agent.url = empty.base_url();
    for (const Case& c : cases) {
        std::vector<std::string> args{"fluxen"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.code, 0);
        // An empty body fails to decode, so each subcommand prints its own warning followed by the
        // decode text.
        EXPECT_EQ(r.out, header(c.title) + warn(c.warning + k_decode_failure) + "\n");
    }
}

// Throughput is printed with two decimals and msg/s; error rate is printed as a percentage with
// two decimals. So 0.0125 gives 1.25%, integer 1 gives 100.00%, and 0.005 gives 0.01. A string
// throughput is skipped, and a non-object reply gets no lines; the whole reply always follows.
TEST_F(Fluxen, StatsFormats) {
    struct Case {
        json reply;
        std::string lines;
    };
    const Case cases[] = {
        {json{{"messages_per_sec", 12}, {"error_rate", 0.0125}}, kv("Throughput", "12.00 msg/s") + kv("Error rate", "1.25%")},
        {json{{"messages_per_sec", 0.005}}, kv("Throughput", "0.01 msg/s")},
        {json{{"messages_per_sec", "12"}, {"error_rate", 1}}, kv("Error rate", "100.00%")},
        {json::array({1}), ""},
    };
    for (const Case& c : cases) {
        agent.route("GET", "/fluxen/stats", Reply(200, c.reply.dump()));
        const RunResult r = run({"fluxen", "stats"});
        EXPECT_EQ(r.out, header("Fluxen Relay Stats") + c.lines + dump(c.reply) + "\n");
    }
}

// Missing or empty ids, unknown subcommands and extra arguments exit with code 2 and an error:
// line before any request is sent. The bare group also exits 2, and its output includes the
// group's description.
TEST_F(Fluxen, GrammarRejections) {
    const std::vector<std::vector<std::string>> lines = {
        {"fluxen", "chain"}, {"fluxen", "chain", ""}, {"fluxen", "get"},    {"fluxen", "validators", ""},
        {"fluxen", "nosuch"}, {"fluxen", "stats", "x"},
    };
    for (const auto& args : lines) {
        const RunResult r = run(args);
        EXPECT_EQ(r.code, 2) << args.back();
        EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    }
    EXPECT_TRUE(agent.requests().empty());
    const RunResult group = run({"fluxen"});
    EXPECT_EQ(group.code, 2);
    EXPECT_NE(group.err.find("L3 Fluxen cross-chain relay"), std::string::npos) << group.err;
}

// Calls the handlers directly with 150ms health and read limits against 10s delays. Both return ok
// and the whole run stays under 5s. The late health reply is reported as unreachable, and the late
// stats reply as a send failure, both without the trailing slash.
TEST(FluxenLimits, LateRepliesEndWithinTheLimits) {
    FakeHttpServer slow;
    slow.route("GET", "/health", Reply(200).with_delay(10s));
    slow.route("GET", "/fluxen/stats", Reply(200, "{}").with_delay(10s));
    const ClosedLoopbackPort closed;
    const Config config = market_config(slow.base_url() + "/", closed.port());
    AgentLimits limits;
    limits.health = 150ms;
    limits.read = 150ms;
    const auto started = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(run_fluxen(config, fluxen_command::Status{}, limits).ok());
    EXPECT_TRUE(run_fluxen(config, fluxen_command::Stats{}, limits).ok());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(out, header("VORQ Fluxen (L3)") + err("AI Native agent unreachable at " + slow.base_url()) +
                       info("Start with: vorq agent start") + header("Fluxen Relay Stats") +
                       warn("Fluxen unavailable: " + send_failure(slow.base_url() + "/fluxen/stats")) + "\n");
}

}  // namespace
}  // namespace vorq::test
