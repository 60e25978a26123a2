// The `bright-fold` and `calvessa` handlers in-process against a fake daemon on an ephemeral
// loopback port (the command line always reaches the fixed ports; see tests/gateways_fixed_ports):
// the request of each subcommand, the list and fund reports with their fallbacks, the failure
// lines, the decode error, the time limit, and the status texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "commands/bright_fold.hpp"
#include "commands/calvessa.hpp"
#include "commands/layer_fund.hpp"
#include "gateways_test_env.hpp"

namespace vorq::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Reply = FakeHttpServer::Reply;

class LayerFund : public ::testing::Test {
protected:
    // The loops below call route again for the same method and path with a new reply and expect
    // the new output, so a later route replaces the earlier reply.
    FakeHttpServer daemon;

    // Each helper runs its handler in-process against this test's fake daemon and captures what it
    // prints. The 5s default is far above the fake's immediate replies. The lambda takes `command`
    // and `timeout` by reference, which holds because capture has run it by the time it returns a
    // Captured.
    Captured bright_fold(BrightFoldCommand command, std::chrono::milliseconds timeout = 5s) {
        return capture([&] { return run_bright_fold(command, daemon.base_url(), timeout); });
    }
    Captured calvessa(CalvessaCommand command, std::chrono::milliseconds timeout = 5s) {
        return capture([&] { return run_calvessa(command, daemon.base_url(), timeout); });
    }
};

// The start of an error line with `message`, before the line feed.
std::string error_line_start(const std::string& message) {
    const std::string line = err(message);
    // err() ends its line with a line feed. Dropping that last character leaves a prefix that can
    // be matched against output that continues with the transport's own text on the same line.
    return line.substr(0, line.size() - 1);
}

// Builds `count` open grants titled g1, g2, … whose amount equals their 1-based index; for
// example, entries(2) gives g1 with 1 VORQ and g2 with 2 VORQ.
json entries(std::size_t count) {
    json list = json::array();
    for (std::size_t i = 1; i <= count; ++i)
        list.push_back({{"status", "open"}, {"title", "g" + std::to_string(i)}, {"amount_vorq", i}});
    return list;
}

// Health is judged by the status code alone. A 2xx with a non-JSON or empty body counts as
// healthy, and a 500 whose body says ok is still unhealthy. A code without a known reason, such as
// 599, prints the placeholder text in its place.
TEST_F(LayerFund, StatusReadsOnlyTheHealthStatus) {
    struct Case {
        Reply reply;
        std::string bright_fold, calvessa;
    };
    const Case cases[] = {
        {Reply(200, "not even json", "text/plain"), ok("Bright Fold daemon is healthy"),
         ok("Calvessa daemon is healthy")},
        {Reply(204), ok("Bright Fold daemon is healthy"), ok("Calvessa daemon is healthy")},
        {Reply(500, R"({"ok":true})"), err("Bright Fold unhealthy: 500 Internal Server Error"),
         err("Calvessa unhealthy: 500 Internal Server Error")},
        {Reply(503), err("Bright Fold unhealthy: 503 Service Unavailable"),
         err("Calvessa unhealthy: 503 Service Unavailable")},
        {Reply(599), err("Bright Fold unhealthy: 599 <unknown status code>"),
         err("Calvessa unhealthy: 599 <unknown status code>")},
    };
    for (const Case& c : cases) {
        daemon.route("GET", "/health", c.reply);
        const Captured b = bright_fold(BrightFoldCommand::status);
        // An unhealthy daemon is reported in the printed line, not through a failed command
        // status.
        EXPECT_TRUE(b.status.ok());
        EXPECT_EQ(b.out, c.bright_fold);
        const Captured k = calvessa(CalvessaCommand::status);
        EXPECT_TRUE(k.status.ok());
        EXPECT_EQ(k.out, c.calvessa);
    }
    // Every recorded request, from both handlers in all five cases, must be GET /health; no other
    // path is touched by status.
    for (const auto& target : targets_of(daemon)) EXPECT_EQ(target, "GET /health");
}

// Each list subcommand reads its own path. Missions add their type in parentheses, and proposals
// take the amount from requested_budget. Only the grants reply carries a total member, yet every
// header shows a count.
TEST_F(LayerFund, EachListReadsItsPathAndPrintsItsEntries) {
    daemon.route("GET", "/api/v1/grants",
                 Reply(200, R"({"data":[{"status":"open","title":"Wells","amount_vorq":500}],"total":1})"));
    daemon.route("GET", "/api/v1/projects",
                 Reply(200, R"({"data":[{"status":"active","name":"School","budget_vorq":7000}]})"));
    daemon.route("GET", "/api/v1/missions",
                 Reply(200, R"({"data":[{"status":"planned","name":"Lumen","mission_type":"orbital",)"
                            R"("budget_vorq":9}]})"));
    daemon.route("GET", "/api/v1/proposals",
                 Reply(200, R"({"data":[{"status":"review","title":"Dust","requested_budget":12}]})"));
    // List-initialization evaluates these calls left to right, so the requests reach the daemon in
    // the order the targets check below expects.
    const std::pair<Captured, std::string> runs[] = {
        {bright_fold(BrightFoldCommand::grants), header("Grants (1)") + "  [open] Wells \u2014 500 VORQ\n"},
        {bright_fold(BrightFoldCommand::projects), header("Projects (1)") + "  [active] School \u2014 7000 VORQ\n"},
        {calvessa(CalvessaCommand::missions), header("Missions (1)") + "  [planned] Lumen (orbital) \u2014 9 VORQ\n"},
        {calvessa(CalvessaCommand::proposals), header("Research Proposals (1)") + "  [review] Dust \u2014 12 VORQ\n"},
    };
    for (const auto& [run, expected] : runs) {
        EXPECT_TRUE(run.status.ok());
        EXPECT_EQ(run.out, expected);
    }
    EXPECT_EQ(targets_of(daemon), (std::vector<std::string>{"GET /api/v1/grants", "GET /api/v1/projects",
                                                            "GET /api/v1/missions", "GET /api/v1/proposals"}));
}

// Members of the wrong type fall back. A non-string status or title prints ?, and an amount that
// is not a non-negative integer (fraction, negative, or string) prints 0; the largest 64-bit
// unsigned value is kept whole. A non-object entry prints every fallback, and control characters
// such as ESC or a line feed print as U+FFFD.
TEST_F(LayerFund, EntryMembersFallBackToQuestionMarkAndZero) {
    const std::pair<std::string, std::string> grants[] = {
        {R"({"status":"open","title":"A","amount_vorq":12.5})", "  [open] A \u2014 0 VORQ\n"},
        {R"({"status":"open","title":"A","amount_vorq":-3})", "  [open] A \u2014 0 VORQ\n"},
        {R"({"status":"open","title":"A","amount_vorq":"5"})", "  [open] A \u2014 0 VORQ\n"},
        {R"({"status":"open","title":"A","amount_vorq":18446744073709551615})",
         "  [open] A \u2014 18446744073709551615 VORQ\n"},
        {R"({"status":1,"title":2})", "  [?] ? \u2014 0 VORQ\n"},
        {R"(5)", "  [?] ? \u2014 0 VORQ\n"},
        {R"({"status":"o\u001b[2J","title":"t\n  \u2713 fake"})",
         "  [o\uFFFD[2J] t\uFFFD  \u2713 fake \u2014 0 VORQ\n"},
    };
    for (const auto& [entry, line] : grants) {
        // The entry text is spliced raw into the data array, so non-object and oddly typed JSON
        // reaches the handler exactly as written.
        daemon.route("GET", "/api/v1/grants", Reply(200, R"({"data":[)" + entry + "]}"));
        const Captured run = bright_fold(BrightFoldCommand::grants);
        EXPECT_TRUE(run.status.ok());
        EXPECT_EQ(run.out, header("Grants (1)") + line) << entry;
    }
    // A non-object entry ([] here) still counts in the header and prints with every fallback,
    // including (?) for the missing mission type.
    daemon.route("GET", "/api/v1/missions", Reply(200, R"({"data":[{"status":"s","name":"n"},[]]})"));
    const Captured missions = calvessa(CalvessaCommand::missions);
    EXPECT_EQ(missions.out, header("Missions (2)") + "  [s] n (?) \u2014 0 VORQ\n  [?] ? (?) \u2014 0 VORQ\n");
}

// With 20 and with 25 entries the body is identical: only g1 to g20 are printed. The header
// carries the full count, so 25 entries give Grants (25).
TEST_F(LayerFund, AtMostTwentyEntriesAreShownButAllAreCounted) {
    for (const std::size_t count : {std::size_t{20}, std::size_t{25}}) {
        daemon.route("GET", "/api/v1/grants", Reply(200, json{{"data", entries(count)}}.dump()));
        const Captured run = bright_fold(BrightFoldCommand::grants);
        std::string expected = header("Grants (" + std::to_string(count) + ")");
        for (int i = 1; i <= 20; ++i)
            expected += "  [open] g" + std::to_string(i) + " \u2014 " + std::to_string(i) + " VORQ\n";
        EXPECT_TRUE(run.status.ok());
        EXPECT_EQ(run.out, expected);
    }
}

// An empty array prints only the header with a count of 0. A missing data member, a non-array one
// (object or null), or a top-level array prints the info line instead. Each list names its own
// noun in that line, as the last three checks show.
TEST_F(LayerFund, RepliesWithoutAListShowTheNoListText) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"data":[]})", header("Grants (0)")},
        {R"({})", info("No grants found")},
        {R"({"data":{"0":{}}})", info("No grants found")},
        {R"({"data":null})", info("No grants found")},
        {R"([{"status":"open"}])", info("No grants found")},
    };
    for (const auto& [reply, out] : cases) {
        daemon.route("GET", "/api/v1/grants", Reply(200, reply));
        const Captured run = bright_fold(BrightFoldCommand::grants);
        EXPECT_TRUE(run.status.ok());
        EXPECT_EQ(run.out, out) << reply;
    }
    daemon.route("GET", "/api/v1/proposals", Reply(200, "{}"));
    EXPECT_EQ(calvessa(CalvessaCommand::proposals).out, info("No proposals found"));
    daemon.route("GET", "/api/v1/missions", Reply(200, "{}"));
    EXPECT_EQ(calvessa(CalvessaCommand::missions).out, info("No missions found"));
    daemon.route("GET", "/api/v1/projects", Reply(200, "{}"));
    EXPECT_EQ(bright_fold(BrightFoldCommand::projects).out, info("No projects found"));
}

// Available is accumulated minus disbursed, clamped at zero: 250 and 100 give 150, while 100 and
// 250 give 0 rather than a wrapped value. Members that are not non-negative integers, including a
// last block given as the string 9, read as 0, as does every member when data is not an object.
TEST_F(LayerFund, FundRecordWithAvailableNeverBelowZero) {
    struct Case {
        std::string reply;
        std::string accumulated, disbursed, available, block;
    };
    const Case cases[] = {
        {R"({"data":{"total_accumulated":250,"total_disbursed":100,"last_block_height":77}})", "250", "100", "150",
         "77"},
        {R"({"data":{"total_accumulated":100,"total_disbursed":250,"last_block_height":1}})", "100", "250", "0", "1"},
        {R"({"data":{"total_accumulated":18446744073709551615,"total_disbursed":0}})", "18446744073709551615", "0",
         "18446744073709551615", "0"},
        {R"({"data":{"total_accumulated":1.5,"total_disbursed":-1,"last_block_height":"9"}})", "0", "0", "0", "0"},
        {R"({"data":5})", "0", "0", "0", "0"},
        {R"({"data":null})", "0", "0", "0", "0"},
    };
    for (const Case& c : cases) {
        daemon.route("GET", "/api/v1/fund/balance", Reply(200, c.reply));
        const Captured run = bright_fold(BrightFoldCommand::balance);
        EXPECT_TRUE(run.status.ok());
        EXPECT_EQ(run.out, header("Humanitarian Fund Balance") + "  Accumulated: " + c.accumulated + " tessers\n" +
                               "  Disbursed:   " + c.disbursed + " tessers\n" + "  Available:   " + c.available +
                               " tessers\n" + "  Last block:  " + c.block + "\n")
            << c.reply;
    }
    // Calvessa prints the same report under its own header. Missing disbursed and block values
    // read as 0, so available equals the accumulated 3.
    daemon.route("GET", "/api/v1/fund/balance", Reply(200, R"({"data":{"total_accumulated":3}})"));
    EXPECT_EQ(calvessa(CalvessaCommand::balance).out,
              header("Calvessa Fund Balance") +
                  "  Accumulated: 3 tessers\n  Disbursed:   0 tessers\n  Available:   3 tessers\n  Last block:  0\n");
    // Without a `data` member nothing at all is printed.
    for (const char* reply : {R"({"total_accumulated":3})", "[1]", "7"}) {
        daemon.route("GET", "/api/v1/fund/balance", Reply(200, reply));
        const Captured run = bright_fold(BrightFoldCommand::balance);
        // Printing nothing is not a failure here; the status stays ok.
        EXPECT_TRUE(run.status.ok());
        EXPECT_EQ(run.out, "") << reply;
    }
}

// Any non-2xx reply becomes a single line with the code and its reason, and the body is not used.
// A 404 carrying a valid list therefore prints no entries, and the command still succeeds.
TEST_F(LayerFund, FailureStatusIsOneLineAndTheBodyIsIgnored) {
    daemon.route("GET", "/api/v1/grants", Reply(404, R"({"data":[{"title":"x"}]})"));
    daemon.route("GET", "/api/v1/fund/balance", Reply(502, "<html>bad gateway</html>", "text/html"));
    daemon.route("GET", "/api/v1/missions", Reply(418, "no"));
    const std::pair<Captured, std::string> runs[] = {
        {bright_fold(BrightFoldCommand::grants), err("HTTP error: 404 Not Found")},
        {bright_fold(BrightFoldCommand::balance), err("HTTP error: 502 Bad Gateway")},
        {calvessa(CalvessaCommand::missions), err("HTTP error: 418 I'm a teapot")},
    };
    for (const auto& [run, line] : runs) {
        EXPECT_TRUE(run.status.ok());
        EXPECT_EQ(run.out, line);
    }
}

// A 2xx body that cannot be decoded ends the command with an error status instead of a printed
// line. This covers plain text, an empty body, truncated JSON, and 1e400, which does not fit a
// double. Each gives the decode message, exactly one cause, and no output; 201 is treated like
// 200.
TEST_F(LayerFund, A2xxBodyThatIsNotJsonEndsTheCommandWithTheDecodeError) {
    for (const Reply& reply : {Reply(200, "plain text", "text/plain"), Reply(200), Reply(201, R"({"data":)"),
                               Reply(200, R"({"data":[{"amount":1e400}]})")}) {
        daemon.route("GET", "/api/v1/projects", reply);
        daemon.route("GET", "/api/v1/fund/balance", reply);
        // Both paths get the same reply, so a bright-fold list and a calvessa balance are each
        // checked against every body.
        for (const Captured& run : {bright_fold(BrightFoldCommand::projects), calvessa(CalvessaCommand::balance)}) {
            ASSERT_FALSE(run.status.ok());
            EXPECT_EQ(run.status.error().message(), "error decoding response body");
            EXPECT_EQ(run.status.error().causes().size(), 1u) << reply.body;
            EXPECT_EQ(run.out, "");
        }
    }
}

// Both a refused connection and a daemon that delays its reply for 30s must end in one error line
// within the 300ms limit. Status uses the unreachable prefix and the other subcommands use
// Connection error, both followed by the send-failure text naming the full URL.
TEST(LayerFundReach, UnreachableAndSilentDaemonsAreOneErrorLine) {
    // A loopback port with nothing listening, so connecting to it is refused.
    ClosedLoopbackPort closed;
    FakeHttpServer silent;
    for (const char* path : {"/health", "/api/v1/grants", "/api/v1/fund/balance"})
        silent.route("GET", path, Reply(200, "{}").with_delay(30s));
    // Six runs at 300ms each fit well inside 10s, whereas waiting out even one 30s delay would
    // exceed the bound checked at the end.
    const auto started = std::chrono::steady_clock::now();
    for (const std::string& base : {loopback_url(closed.port()), silent.base_url()}) {
        const struct {
            BrightFoldCommand command;
            std::string prefix;
            std::string path;
        } cases[] = {
            {BrightFoldCommand::status, "Bright Fold unreachable: ", "/health"},
            {BrightFoldCommand::grants, "Connection error: ", "/api/v1/grants"},
            {BrightFoldCommand::balance, "Connection error: ", "/api/v1/fund/balance"},
        };
        for (const auto& c : cases) {
            const Captured run = capture([&] { return run_bright_fold(c.command, base, 300ms); });
            EXPECT_TRUE(run.status.ok());
            // The HTTP layer's description: its message, then the transport's own words.
            EXPECT_TRUE(run.out.starts_with(error_line_start(c.prefix + "error sending request for url (" + base +
                                                             c.path + "): ")))
                << run.out;
            // The transport's wording is not pinned down; the test checks only that the whole
            // report is one line.
            EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    const std::string down = loopback_url(closed.port());
    // Calvessa's status puts its own name in the unreachable prefix; only the refused port is
    // checked for it.
    const Captured calvessa = capture([&] { return run_calvessa(CalvessaCommand::status, down, 300ms); });
    EXPECT_TRUE(calvessa.out.starts_with(
        error_line_start("Calvessa unreachable: error sending request for url (" + down + "/health): ")))
        << calvessa.out;
}

}  // namespace
}  // namespace vorq::test
