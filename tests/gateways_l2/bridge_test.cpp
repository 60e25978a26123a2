// `vorq bridge ...` through the real binary against a fake bridge service on 127.0.0.1: the exact
// requests, the reports of the main replies, the fallbacks of mistyped members, the failure lines,
// and the dry-run transfer that opens no connection.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/bridge.hpp"
#include "gateways_test_env.hpp"

namespace vorq::test {
namespace {

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

// Drives `vorq bridge` through the real binary, using a closed loopback port for everything but
// the bridge and a FakeHttpServer that SetUp installs as the bridge's port. run prefixes the group
// word, and base and down build the URLs the reports are expected to name when the bridge is the
// fake or the closed port. Tests repoint config.bridge.port between the closed port, the fixture's
// fake and fresh per-case fakes, so targets_of sees exactly the requests of one run. Expected
// output is built from the plain report helpers. The last test calls run_bridge in-process with
// short AgentLimits and captures standard output instead of spawning the binary.
class BridgeReport : public ::testing::Test {
protected:
    ClosedLoopbackPort closed;
    FakeHttpServer service;
    Config config = loopback_config(closed.port());

    void SetUp() override { config.bridge.port = service.port(); }
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "bridge");
        return run_with(config, std::move(args));
    }
    std::string base() const { return service.base_url(); }
    std::string down() const { return loopback_url(closed.port()); }
};

TEST_F(BridgeReport, StatusOfAHealthyServicePrintsItsState) {
    service.route("GET", "/health", Reply(200));
    service.route("GET", "/status",
                  Reply(200, R"({"pending_count":3,"supported_chains":["vorq","eth"],"total_volume":1234,"x":1})"));
    const RunResult r = run({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Total volume 1234 is shown with two decimals, and the unknown member "x" adds no line.
    EXPECT_EQ(r.out, header("VORQ Bridge (L2)") + ok("Bridge online at " + base()) + kv("Pending txs", "3") +
                         kv("Chains", "vorq, eth") + kv("Total volume", "1234.00 VORQ") + "\n");
    // Status sends the health probe first and asks for /status only after it.
    EXPECT_EQ(targets_of(service), (std::vector<std::string>{"GET /health", "GET /status"}));
}

// Each state reply with the lines it adds after the online line.
TEST_F(BridgeReport, StatusShowsOnlyMembersOfTheExpectedType) {
    struct Case {
        Reply state;
        std::string lines;
    };
    // Only members of the expected type add a line: pending_count must be a non-negative integer
    // (3.0 and -1 are dropped, the largest 64-bit unsigned value is kept), supported_chains must
    // be an array whose string items are joined with ", ", and total_volume any number printed
    // with two decimals (0.125 gives 0.12).
    const Case cases[] = {
        {Reply(200, R"({"pending_count":3.0,"supported_chains":"vorq","total_volume":"12"})"), ""},
        {Reply(200, R"({"pending_count":-1})"), ""},
        {Reply(200, R"({"pending_count":18446744073709551615})"), kv("Pending txs", "18446744073709551615")},
        {Reply(200, R"({"supported_chains":["a",1,"b",null]})"), kv("Chains", "a, b")},
        {Reply(200, R"({"supported_chains":[]})"), kv("Chains", "")},
        {Reply(200, R"({"total_volume":-2.5})"), kv("Total volume", "-2.50 VORQ")},
        {Reply(200, R"({"total_volume":0.125})"), kv("Total volume", "0.12 VORQ")},
        {Reply(200, R"([1,2])"), ""},
        // The status of a reply is not looked at; a body that is not JSON is passed over in silence.
        {Reply(500, R"({"pending_count":4})"), kv("Pending txs", "4")},
        {Reply(200, "not json", "text/plain"), ""},
        {Reply(200, R"({"pending_count":1e400})"), ""},  // a number out of range is no JSON either
        {Reply(404), ""},
    };
    // A 204 health reply is enough for the online line; the body of the probe is not needed.
    service.route("GET", "/health", Reply(204));
    for (const Case& c : cases) {
        // Each pass routes /status again; the per-case expectations rely on the newest reply being
        // the one served.
        service.route("GET", "/status", c.state);
        const RunResult r = run({"status"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("VORQ Bridge (L2)") + ok("Bridge online at " + base()) + c.lines + "\n")
            << c.state.body;
    }
}

TEST_F(BridgeReport, StatusOfAServiceThatIsDownOrUnhealthy) {
    // Nothing listens on the closed port, so the probe fails and the report is the unreachable
    // line plus the start hint, still with code 0.
    config.bridge.port = closed.port();
    RunResult r = run({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("VORQ Bridge (L2)") + err("Bridge unreachable at " + down()) +
                         info("Start with: vorq start bridge") + "\n");
    EXPECT_EQ(r.err, "");

    config.bridge.port = service.port();
    // An unhealthy status on the probe is reported exactly like a dead service, and no /status
    // request follows.
    service.route("GET", "/health", Reply(503, R"({"ok":false})"));
    r = run({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("VORQ Bridge (L2)") + err("Bridge unreachable at " + base()) +
                         info("Start with: vorq start bridge") + "\n");
    EXPECT_EQ(targets_of(service), (std::vector<std::string>{"GET /health"}));
}

// The reads whose reply is shown whole: the header, the request and the pretty reply, whatever
// the reply's status.
TEST_F(BridgeReport, ReadsShowTheirReplyWhole) {
    struct Case {
        std::vector<std::string> args;
        std::string title;
        std::string path;    // routed
        std::string target;  // as sent
    };
    const Case cases[] = {
        {{"pending"}, "Pending Transfers", "/transfers/pending", "/transfers/pending"},
        {{"history"}, "Transfer History (last 10)", "/transfers/history", "/transfers/history?limit=10"},
        {{"history", "0"}, "Transfer History (last 0)", "/transfers/history", "/transfers/history?limit=0"},
        {{"history", "+7"}, "Transfer History (last 7)", "/transfers/history", "/transfers/history?limit=7"},
        {{"get", "tx-42"}, "Transfer tx-42", "/transfers/tx-42", "/transfers/tx-42"},
    };
    const std::string body = R"({"b":1,"a":[true,"\u001b[2J"]})";
    // A 404 reply is printed exactly like a 200 one: for these reads the status is not examined.
    for (const Reply& reply : {Reply(200, body), Reply(404, body)}) {
        for (const Case& c : cases) {
            // A fresh server per case keeps the request log to this one run and routes only its
            // path, so a wrong target would get a 404 with an empty body instead.
            FakeHttpServer fresh;
            fresh.route("GET", c.path, reply);
            config.bridge.port = fresh.port();
            const RunResult r = run(c.args);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.out, header(c.title) + "{\n  \"a\": [\n    true,\n    \"\\u001b[2J\"\n  ],\n  \"b\": 1\n}\n\n")
                << c.args.front();
            EXPECT_EQ(targets_of(fresh), std::vector<std::string>{"GET " + c.target});
        }
    }
}

// Each read fails in two ways: the closed port gives the client's "error sending request" message
// with the full URL, and the fixture's fake, which has no route for these paths, answers 404 with
// an empty body that fails to decode. Both become one warning line with code 0; get uses its own
// "Transfer not found" prefix.
TEST_F(BridgeReport, FailedReadsAreOneWarningLine) {
    struct Case {
        std::vector<std::string> args;
        std::string title;
        std::string warning;  // the prefix before the client's message
        std::string path;
    };
    const Case cases[] = {
        {{"pending"}, "Pending Transfers", "Bridge unavailable: ", "/transfers/pending"},
        {{"history", "3"}, "Transfer History (last 3)", "Bridge unavailable: ", "/transfers/history?limit=3"},
        {{"get", "t1"}, "Transfer t1", "Transfer not found: ", "/transfers/t1"},
        {{"chains"}, "Supported Chains", "Bridge unavailable: ", "/chains"},
    };
    for (const Case& c : cases) {
        config.bridge.port = closed.port();
        RunResult r = run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header(c.title) + warn(c.warning + "error sending request for url (" + down() + c.path + ")") +
                             "\n");
        // A fake without routes answers 404 with an empty body: not JSON.
        config.bridge.port = service.port();
        r = run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header(c.title) + warn(c.warning + "error decoding response body") + "\n");
    }
}

// A probe that cannot be made at all (the dynamic loader finds a libcurl.so.4 it cannot use) says
// why, instead of calling the service down.
TEST_F(BridgeReport, StatusWithoutAUsableHttpLibraryNamesTheReason) {
    const TempDir libraries;
    const std::string broken = libraries.write("libcurl.so.4", "").string();
    service.route("GET", "/health", Reply(200));
    const RunResult r = run_with(config, {"bridge", "status"}, {{"LD_LIBRARY_PATH", libraries.str()}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("VORQ Bridge (L2)") +
                         warn("Bridge unavailable: cannot load libcurl: " + broken + ": file too short") + "\n");
    EXPECT_TRUE(service.requests().empty());
}

// A typed ID is one path segment: it cannot reach another endpoint. The header shows it as typed.
TEST_F(BridgeReport, TransferIdIsOnePercentEncodedSegment) {
    // Reserved characters are percent-encoded, and an ID made only of dots is encoded too (%2E),
    // so it cannot be read as a path step; unreserved characters such as ~ - _ and a dot inside a
    // longer ID are sent unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b?c#d", "/transfers/a%2Fb%3Fc%23d"},
        {"..", "/transfers/%2E%2E"},
        {".", "/transfers/%2E"},
        {"x y%", "/transfers/x%20y%25"},
        {"~ok-1_2.3", "/transfers/~ok-1_2.3"},
    };
    for (const auto& [id, target] : cases) {
        FakeHttpServer fresh;
        // The route is the encoded target, so any other encoding finds no route and gets the 404
        // empty body instead of {"id":1}.
        fresh.route("GET", target, Reply(200, R"({"id":1})"));
        config.bridge.port = fresh.port();
        const RunResult r = run({"get", id});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("Transfer " + id) + "{\n  \"id\": 1\n}\n\n") << id;
        EXPECT_EQ(targets_of(fresh), std::vector<std::string>{"GET " + target});
    }
}

TEST_F(BridgeReport, ChainsListNamesAndIdsWithFallbacks) {
    struct Case {
        std::string reply;
        std::string body;
    };
    // Fallbacks traced: a missing, negative or fractional chain_id shows 0, and a name that is
    // missing or not a string shows "?", as does an item that is not an object (5). Long names are
    // not cut. An empty array prints no lines, and a reply that is not an array is shown whole.
    const Case cases[] = {
        {R"([{"name":"vorq","chain_id":1},{"name":"eth"},5,{"name":7,"chain_id":-2},{"chain_id":2.0}])",
         kv("vorq", "chain_id=1") + kv("eth", "chain_id=0") + kv("?", "chain_id=0") + kv("?", "chain_id=0") +
             kv("?", "chain_id=0")},
        {R"([{"name":"a very long chain name","chain_id":9}])", kv("a very long chain name", "chain_id=9")},
        {"[]", ""},
        {R"({"chains":[]})", "{\n  \"chains\": []\n}\n"},
    };
    for (const Case& c : cases) {
        service.route("GET", "/chains", Reply(200, c.reply));
        const RunResult r = run({"chains"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("Supported Chains") + c.body + "\n") << c.reply;
    }
}

TEST_F(BridgeReport, TransferIsADryRunThatOpensNoConnection) {
    const std::pair<std::string, std::string> amounts[] = {
        {"1", "1"}, {"10", "10"}, {"2.5", "2.5"}, {"0.1", "0.1"}, {"1e21", "1000000000000000000000"}, {"-0.5", "-0.5"}};
    for (const auto& [typed, shown] : amounts) {
        const RunResult r = run({"transfer", "--from-chain", "vorq", "--to-chain", "eth", "--amount", typed, "--token",
                                 "VORQ"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("Bridge Transfer (dry-run)") + kv("From", "vorq") + kv("To", "eth") +
                             kv("Amount", shown + " VORQ") +
                             warn("Full signing support in Phase 4. No transaction was submitted.") + "\n");
    }
    // None of the dry-run transfers sent a request to the fake.
    EXPECT_TRUE(service.requests().empty());

    // With nothing listening it succeeds the same, and the dynamic loader's trace shows that the
    // HTTP library is never even loaded.
    config.bridge.port = closed.port();
    const RunResult r = run_with(config,
                                 {"bridge", "transfer", "--amount", "1", "--token", "VORQ", "--to-chain", "b",
                                  "--from-chain", "a"},
                                 {{"LD_DEBUG", "files"}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("Bridge Transfer (dry-run)") + kv("From", "a") + kv("To", "b") + kv("Amount", "1 VORQ") +
                         warn("Full signing support in Phase 4. No transaction was submitted.") + "\n");
    // The "file=" check proves the trace was produced, so the absence of "libcurl" below means the
    // library was never loaded rather than that tracing failed.
    EXPECT_NE(r.err.find("file="), std::string::npos) << "no loader trace";
    EXPECT_EQ(r.err.find("libcurl"), std::string::npos);
}

TEST_F(BridgeReport, ServiceTextCannotReachTheTerminal) {
    service.route("GET", "/health", Reply(200));
    // The chain names carry an ESC (0x1b) and a BEL (0x07) control character; each comes out as
    // U+FFFD while the printable rest stays.
    service.route("GET", "/status", Reply(200, R"({"supported_chains":["a\u001b[31m","b\u0007"]})"));
    service.route("GET", "/chains", Reply(200, R"([{"name":"\u001b]0;title\u0007","chain_id":1}])"));
    RunResult r = run({"status"});
    EXPECT_EQ(r.out, header("VORQ Bridge (L2)") + ok("Bridge online at " + base()) +
                         kv("Chains", "a\uFFFD[31m, b\uFFFD") + "\n");
    r = run({"chains"});
    // The label is padded to 16 characters, each replacement character counting as one.
    EXPECT_EQ(r.out, header("Supported Chains") + "  \uFFFD]0;title\uFFFD       chain_id=1\n\n");
}

// The handler's own limits, in-process: a service that never answers ends each read in time.
TEST(BridgeLimits, SilentServiceEndsWithinTheLimits) {
    FakeHttpServer silent;
    for (const char* path : {"/health", "/transfers/pending"})
        silent.route("GET", path, Reply(200, "{}").with_delay(30s));
    ClosedLoopbackPort closed;
    Config config = loopback_config(closed.port());
    config.bridge.port = silent.port();
    const AgentLimits limits{200ms, 200ms};
    const auto started = std::chrono::steady_clock::now();
    const Captured status = capture([&] { return run_bridge(config, bridge_command::Status{}, limits); });
    const Captured pending = capture([&] { return run_bridge(config, bridge_command::Pending{}, limits); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(status.status.ok());
    EXPECT_EQ(status.out, header("VORQ Bridge (L2)") + err("Bridge unreachable at " + silent.base_url()) +
                              info("Start with: vorq start bridge") + "\n");
    EXPECT_TRUE(pending.status.ok());
    EXPECT_EQ(pending.out, header("Pending Transfers") +
                               warn("Bridge unavailable: error sending request for url (" + silent.base_url() +
                                    "/transfers/pending)") +
                               "\n");
}

}  // namespace
}  // namespace vorq::test
