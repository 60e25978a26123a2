// `vorq dao ...` through the real binary against a fake DAO service on 127.0.0.1: every request
// under /api/dao (the health probe too), the reports of the main replies, the fallbacks of
// mistyped members, the failure lines, and the dry-run vote that opens no connection.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/dao.hpp"
#include "gateways_test_env.hpp"

namespace vorq::test {
namespace {

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

// Drives `vorq dao` through the real binary against a FakeHttpServer that SetUp installs as the
// DAO port, every other host pointing at a closed loopback port. All requests live under /api/dao,
// the health probe included, so base and down append that prefix to the URLs that reports are
// expected to name. Tests repoint config.dao.port between the closed port, the fixture's fake and
// fresh per-case fakes, and inspect the request log with targets_of. The last test calls run_dao
// in-process with short AgentLimits and captures standard output.
class DaoReport : public ::testing::Test {
protected:
    ClosedLoopbackPort closed;
    FakeHttpServer service;
    Config config = loopback_config(closed.port());

    void SetUp() override { config.dao.port = service.port(); }
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "dao");
        return run_with(config, std::move(args));
    }
    std::string base() const { return service.base_url() + "/api/dao"; }
    std::string down() const { return loopback_url(closed.port()) + "/api/dao"; }
};

TEST_F(DaoReport, StatusOfAHealthyServicePrintsTheIntegerMembers) {
    struct Case {
        std::string summary;
        std::string lines;
    };
    // Only non-negative integers are shown: 1.5, -2, a string and null add no line; a top-level
    // array, a body that is not JSON and a number out of double range (-1e400) add none either.
    const Case cases[] = {
        {R"({"active_proposals":2,"total_voters":40,"current_epoch":7})",
         kv("Active proposals", "2") + kv("Total voters", "40") + kv("Epoch", "7")},
        {R"({"active_proposals":2,"total_voters":1.5})", kv("Active proposals", "2")},
        {R"({"active_proposals":-2,"total_voters":"40","current_epoch":null})", ""},
        {R"([2,40,7])", ""},
        {"not json", ""},
        {R"({"active_proposals":2,"total_voters":-1e400})", ""},
    };
    // The probe path is /api/dao/health; the expected line names base(), which includes that
    // prefix.
    service.route("GET", "/api/dao/health", Reply(200));
    for (const Case& c : cases) {
        service.route("GET", "/api/dao/status", Reply(200, c.summary));
        const RunResult r = run({"status"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("VORQ DAO (L2)") + ok("DAO online at " + base()) + c.lines + "\n") << c.summary;
    }
    const auto targets = targets_of(service);
    // Two requests per status run, the probe then the summary; only the first pair's order is
    // checked.
    ASSERT_EQ(targets.size(), 2 * std::size(cases));
    EXPECT_EQ(targets[0], "GET /api/dao/health");
    EXPECT_EQ(targets[1], "GET /api/dao/status");
}

TEST_F(DaoReport, StatusOfAServiceThatIsDownOrUnhealthy) {
    config.dao.port = closed.port();
    RunResult r = run({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("VORQ DAO (L2)") + err("DAO unreachable at " + down()) +
                         info("Start with: vorq start dao") + "\n");

    // A service answering at the root but not under /api/dao is not healthy.
    config.dao.port = service.port();
    // This route is at the root, so the probe to /api/dao/health gets the fake's 404 and the DAO
    // is reported unreachable.
    service.route("GET", "/health", Reply(200));
    r = run({"status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("VORQ DAO (L2)") + err("DAO unreachable at " + base()) +
                         info("Start with: vorq start dao") + "\n");
    EXPECT_EQ(targets_of(service), std::vector<std::string>{"GET /api/dao/health"});
}

TEST_F(DaoReport, StatusWithoutAUsableHttpLibraryNamesTheReason) {
    const TempDir libraries;
    // An empty libcurl.so.4 placed first on LD_LIBRARY_PATH is rejected by the loader; the warning
    // names it and the fake receives no request.
    const std::string broken = libraries.write("libcurl.so.4", "").string();
    service.route("GET", "/api/dao/health", Reply(200));
    const RunResult r = run_with(config, {"dao", "status"}, {{"LD_LIBRARY_PATH", libraries.str()}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("VORQ DAO (L2)") +
                         warn("DAO unavailable: cannot load libcurl: " + broken + ": file too short") + "\n");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(DaoReport, ProposalsAreListedWithFallbacks) {
    struct Case {
        std::string reply;
        std::string body;
    };
    // Fallbacks traced: a non-string id shows "?", a missing or null title "(no title)", and a
    // missing or non-integer vote_count (1.0 included) 0; an item that is not an object gets all
    // three. CR and LF become U+FFFD like ESC, the check mark stays, so a title cannot start a new
    // report line.
    const Case cases[] = {
        {R"([{"id":"p-1","title":"Raise the fee","vote_count":12},{"id":7,"vote_count":3},5])",
         "  [p-1] Raise the fee  (votes: 12)\n  [?] (no title)  (votes: 3)\n  [?] (no title)  (votes: 0)\n"},
        {R"([{"id":"p-2","title":null,"vote_count":1.0}])", "  [p-2] (no title)  (votes: 0)\n"},
        {R"([{"id":"p\u001b[2J","title":"t\r\n  \u2713 fake"}])",
         "  [p\uFFFD[2J] t\uFFFD\uFFFD  \u2713 fake  (votes: 0)\n"},
        {"[]", info("No active proposals.")},
        {R"({"proposals":[]})", "{\n  \"proposals\": []\n}\n"},
    };
    for (const Case& c : cases) {
        service.route("GET", "/api/dao/proposals", Reply(200, c.reply));
        const RunResult r = run({"proposals"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("Active Proposals") + c.body + "\n") << c.reply;
    }
    // Every proposals request carries the status=active query.
    for (const auto& request : service.requests()) EXPECT_EQ(request.target, "/api/dao/proposals?status=active");
}

TEST_F(DaoReport, ProposalIdIsOnePercentEncodedSegment) {
    // The slash of "../treasury" is encoded, so it stays a single segment and cannot reach
    // /api/dao/treasury; the dots are encoded only when they form the whole ID.
    const std::pair<std::string, std::string> cases[] = {
        {"42", "/api/dao/proposals/42"},
        {"../treasury", "/api/dao/proposals/..%2Ftreasury"},
        {"..", "/api/dao/proposals/%2E%2E"},
        {"a?b=c#d", "/api/dao/proposals/a%3Fb%3Dc%23d"},
    };
    for (const auto& [id, target] : cases) {
        FakeHttpServer fresh;
        // A 404 with a JSON body is still printed whole with code 0; the status is not examined
        // for this read.
        fresh.route("GET", target, Reply(404, R"({"error":"no such proposal"})"));
        config.dao.port = fresh.port();
        const RunResult r = run({"proposal", id});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("Proposal " + id) + "{\n  \"error\": \"no such proposal\"\n}\n\n") << id;
        EXPECT_EQ(targets_of(fresh), std::vector<std::string>{"GET " + target});
    }
}

TEST_F(DaoReport, TreasuryShowsBalanceAndAllocations) {
    struct Case {
        std::string reply;
        std::string body;
    };
    // Balance is shown with two decimals, each allocation as a four-space indented percent with
    // one decimal (33.333 gives 33.3); an allocation that is not an object, or has a non-number
    // percent and non-string name, gives 0.0% and "?". An empty allocations array leaves only the
    // "Allocations:" line.
    const Case cases[] = {
        {R"({"balance":12.5,"allocations":[{"name":"Grants","percent":40}]})",
         kv("Balance", "12.50 VORQ") + info("Allocations:") + "    40.0%  Grants\n"},
        {R"({"balance":1000000,"allocations":[{"name":"A","percent":33.333},5,{"percent":"9","name":1}]})",
         kv("Balance", "1000000.00 VORQ") + info("Allocations:") + "    33.3%  A\n    0.0%  ?\n    0.0%  ?\n"},
        {R"({"allocations":[]})", info("Allocations:")},
        {R"({"balance":-3})", kv("Balance", "-3.00 VORQ")},
        // Neither member (or both null, or no object at all): the reply is shown whole.
        {R"({"reserve":1})", "{\n  \"reserve\": 1\n}\n"},
        {R"({"balance":null,"allocations":null})", "{\n  \"allocations\": null,\n  \"balance\": null\n}\n"},
        {"[1]", "[\n  1\n]\n"},
        // A member of another type prints nothing and keeps the reply from being shown.
        {R"({"balance":"12"})", ""},
        {R"({"allocations":{"a":1}})", ""},
    };
    for (const Case& c : cases) {
        service.route("GET", "/api/dao/treasury", Reply(200, c.reply));
        const RunResult r = run({"treasury"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("Treasury") + c.body + "\n") << c.reply;
    }
}

TEST_F(DaoReport, FailedReadsAreOneWarningLine) {
    struct Case {
        std::vector<std::string> args;
        std::string title;
        std::string warning;
        std::string path;
    };
    // The warning prefix depends on the command: proposal and treasury have their own, the others
    // share "DAO unavailable". The first run hits the closed port, the second gets the fake's 404
    // with an empty body.
    const Case cases[] = {
        {{"proposals"}, "Active Proposals", "DAO unavailable: ", "/proposals?status=active"},
        {{"proposal", "9"}, "Proposal 9", "Proposal not found: ", "/proposals/9"},
        {{"treasury"}, "Treasury", "Treasury unavailable: ", "/treasury"},
        {{"params"}, "DAO Parameters", "DAO unavailable: ", "/params"},
    };
    for (const Case& c : cases) {
        config.dao.port = closed.port();
        RunResult r = run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header(c.title) + warn(c.warning + "error sending request for url (" + down() + c.path + ")") +
                             "\n");
        config.dao.port = service.port();
        r = run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header(c.title) + warn(c.warning + "error decoding response body") + "\n");
    }
}

TEST_F(DaoReport, ParamsAreShownWhole) {
    // Params are printed whole even with a 503 status, keys in sorted order.
    service.route("GET", "/api/dao/params", Reply(503, R"({"quorum":0.4,"voting_period":100})"));
    const RunResult r = run({"params"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("DAO Parameters") + "{\n  \"quorum\": 0.4,\n  \"voting_period\": 100\n}\n\n");
    EXPECT_EQ(targets_of(service), std::vector<std::string>{"GET /api/dao/params"});
}

TEST_F(DaoReport, VoteIsADryRunThatOpensNoConnection) {
    // The vote is echoed as typed: "maybe later" is accepted, although the vote help lists yes, no
    // and abstain, and the proposal ID keeps its slash.
    RunResult r = run({"vote", "--proposal-id", "p/1", "--vote", "maybe later"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("DAO Vote (dry-run)") + kv("Proposal", "p/1") + kv("Vote", "maybe later") +
                         warn("Full signing + submission in Phase 4. No transaction was submitted.") + "\n");
    EXPECT_TRUE(service.requests().empty());

    config.dao.port = closed.port();
    // LD_DEBUG=files makes the loader trace every file it loads; the "file=" check proves the
    // trace exists, so no "libcurl" in it means the library was never loaded.
    r = run_with(config, {"dao", "vote", "--vote", "yes", "--proposal-id", "7"}, {{"LD_DEBUG", "files"}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("DAO Vote (dry-run)") + kv("Proposal", "7") + kv("Vote", "yes") +
                         warn("Full signing + submission in Phase 4. No transaction was submitted.") + "\n");
    EXPECT_NE(r.err.find("file="), std::string::npos) << "no loader trace";
    EXPECT_EQ(r.err.find("libcurl"), std::string::npos);
}

// In-process run_dao with two 200 ms limits against replies delayed 30 seconds must finish in
// under five seconds. The timed-out probe reads as unreachable, the timed-out treasury read gives
// the client's send error under the treasury prefix, and both return an OK status.
TEST(DaoLimits, SilentServiceEndsWithinTheLimits) {
    FakeHttpServer silent;
    for (const char* path : {"/api/dao/health", "/api/dao/treasury"})
        silent.route("GET", path, Reply(200, "{}").with_delay(30s));
    ClosedLoopbackPort closed;
    Config config = loopback_config(closed.port());
    config.dao.port = silent.port();
    const AgentLimits limits{200ms, 200ms};
    const auto started = std::chrono::steady_clock::now();
    const Captured status = capture([&] { return run_dao(config, dao_command::Status{}, limits); });
    const Captured treasury = capture([&] { return run_dao(config, dao_command::Treasury{}, limits); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    const std::string base = silent.base_url() + "/api/dao";
    EXPECT_TRUE(status.status.ok());
    EXPECT_EQ(status.out,
              header("VORQ DAO (L2)") + err("DAO unreachable at " + base) + info("Start with: vorq start dao") + "\n");
    EXPECT_TRUE(treasury.status.ok());
    EXPECT_EQ(treasury.out, header("Treasury") +
                                warn("Treasury unavailable: error sending request for url (" + base + "/treasury)") +
                                "\n");
}

}  // namespace
}  // namespace vorq::test
