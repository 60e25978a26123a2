// `vorq qelm` through the real binary against a fake agent service on 127.0.0.1: the exact request
// of every subcommand, the reports of the main replies, typed-reader fallbacks, percent-encoding of
// typed ids, the unreachable, refused and time-out paths.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/qelm.hpp"
#include "market_test_env.hpp"

namespace vorq::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Reply = FakeHttpServer::Reply;

// Header title that opens every `qelm status` report; the status tests and the limits test build
// their expected output from it.
const std::string k_status_title = "VORQ QELM \u2014 Queued Execution of Learning Models (L3)";

// Sets the operator wallet before each test, which is why every submit body in these tables
// carries "wallet":"vorq1operator".
class Qelm : public MarketFixture {
protected:
    void SetUp() override { config.miner.wallet = "vorq1operator"; }
};

// Runs each subcommand against its own routeless FakeHttpServer and checks the single request it
// sends: the method, the target after percent-encoding, and the exact JSON body with its keys in
// sorted order.
TEST_F(Qelm, EachSubcommandSendsItsOneRequest) {
    struct Case {
        std::vector<std::string> args;
        std::string method, target, body;
    };
    // No --max-price yields max_price_vorq 1.0, and -Infinity and NaN are accepted but written as
    // JSON null. Job ids encode '/', '?', '#' and even the dots of ".." (%2E%2E), so an id never
    // becomes a path segment. The price query encodes space, '&', '=' and '#', while '-', '_', '.'
    // and '~' pass unchanged.
    const Case cases[] = {
        {{"submit", "--model", "m1", "--input", "hi"}, "POST", "/qelm/jobs",
         R"({"input":"hi","max_price_vorq":1.0,"model":"m1","wallet":"vorq1operator"})"},
        {{"submit", "--model", "m", "--input", "x", "--max-price", "0.25"}, "POST", "/qelm/jobs",
         R"({"input":"x","max_price_vorq":0.25,"model":"m","wallet":"vorq1operator"})"},
        {{"submit", "--model", "m", "--input", "x", "--max-price", "-Infinity"}, "POST", "/qelm/jobs",
         R"({"input":"x","max_price_vorq":null,"model":"m","wallet":"vorq1operator"})"},
        {{"submit", "--model", "m", "--input", "x", "--max-price", "NaN"}, "POST", "/qelm/jobs",
         R"({"input":"x","max_price_vorq":null,"model":"m","wallet":"vorq1operator"})"},
        {{"job", "j-42"}, "GET", "/qelm/jobs/j-42", ""},
        {{"job", "a/b?c#d"}, "GET", "/qelm/jobs/a%2Fb%3Fc%23d", ""},
        {{"job", ".."}, "GET", "/qelm/jobs/%2E%2E", ""},
        {{"jobs"}, "GET", "/qelm/jobs", ""},
        {{"workers"}, "GET", "/qelm/workers", ""},
        {{"leaderboard"}, "GET", "/qelm/leaderboard", ""},
        {{"schedule"}, "POST", "/qelm/schedule", "{}"},
        {{"price", "llama 3&x=1#f"}, "GET", "/qelm/price?model=llama%203%26x%3D1%23f", ""},
        {{"price", "gpt-j_6b.v~1"}, "GET", "/qelm/price?model=gpt-j_6b.v~1", ""},
    };
    for (const Case& c : cases) {
        // A new server per case keeps the request count per subcommand. It has no routes, so
        // submits end with code 1 while the reads still end with 0.
        FakeHttpServer service;
        // The three trailing slashes must be dropped when the path is joined: every expected
        // target begins with a single "/qelm".
        config.agent.url = service.base_url() + "///";
        std::vector<std::string> args{"qelm"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        // The service answers nothing it was not told to: a submission it refuses is a failure.
        EXPECT_EQ(r.code, c.args.front() == "submit" ? 1 : 0) << r.err;
        const auto seen = service.requests();
        // Exactly one request also proves that none of these subcommands sends a /health check
        // first.
        ASSERT_EQ(seen.size(), 1u) << c.args.front();
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].target, c.target);
        EXPECT_EQ(seen[0].body, c.body);
        // Both POST requests, including schedule's "{}" body, must be labelled as JSON.
        if (c.method == "POST") {
            EXPECT_EQ(seen[0].header("content-type"), "application/json");
        }
    }
}

// Status checks /health first, then prints labelled lines only for the members it can read,
// followed by the whole /qelm/health reply.
TEST_F(Qelm, StatusShowsTheReadableMembersThenTheWholeReply) {
    // With queued_jobs -1 and a numeric total_capacity of 128, neither gets a line in the expected
    // report. Only active workers and TFLOPS do, TFLOPS with one decimal: 12 gives "12.0".
    const json health{{"active_workers", 3}, {"queued_jobs", -1}, {"total_capacity", 128}, {"total_tflops", 12}};
    // A 200 with an empty body is enough for the health check to pass.
    agent.route("GET", "/health", Reply(200));
    agent.route("GET", "/qelm/health", Reply(200, health.dump()));
    RunResult r = run({"qelm", "status"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header(k_status_title) + kv("Active workers", "3") + kv("Total TFLOPS", "12.0") + dump(health) +
                         "\n");
    const auto seen = agent.requests();
    // Two requests, /health before /qelm/health, in that order.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/health");
    EXPECT_EQ(seen[1].target, "/qelm/health");

    const json full{{"active_workers", 0}, {"queued_jobs", 7}, {"total_capacity", "8 GPUs"}, {"total_tflops", 0.05}};
    // Served with 503, the body is still reported: the status code of /qelm/health is not checked
    // once the body parses. Here queued 7 and a string capacity get lines, and 0.05 rounds to
    // "0.1".
    agent.route("GET", "/qelm/health", Reply(503, full.dump()));
    r = run({"qelm", "status"});
    EXPECT_EQ(r.out, header(k_status_title) + kv("Active workers", "0") + kv("Queued jobs", "7") +
                         kv("Total capacity", "8 GPUs") + kv("Total TFLOPS", "0.1") + dump(full) + "\n");
}

// When the agent does not answer, the report ends on the hint line with no trailing empty line,
// and the exit code stays 0.
TEST_F(Qelm, StatusOfAnAgentThatDoesNotAnswerEndsWithoutTheEmptyLine) {
    // Nothing listening, and a service that answers its health check with 503.
    FakeHttpServer down;
    down.route("GET", "/health", Reply(503, "{}"));
    // A refused connection and a 503 health reply give the same report, which names the base URL
    // without the added slashes.
    for (const std::string& base : {refused_url(), down.base_url()}) {
        config.agent.url = base + "///";
        const RunResult r = run({"qelm", "status"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header(k_status_title) + err("AI Native agent unreachable at " + base) +
                             info("Start with: vorq agent start"));
    }
    // Only the /health request reached the 503 server, so /qelm/health is never asked once the
    // health check fails.
    ASSERT_EQ(down.requests().size(), 1u);
}

TEST_F(Qelm, StatusWithAnUnusableHealthReply) {
    // A 204 health reply counts as up; the HTML body of /qelm/health then fails to decode and
    // becomes a warning line.
    agent.route("GET", "/health", Reply(204));
    agent.route("GET", "/qelm/health", Reply(200, "<html>"));
    const RunResult r = run({"qelm", "status"});
    EXPECT_EQ(r.out, header(k_status_title) + warn("QELM status unavailable: " + k_decode_failure) + "\n");
}

// Submit prints the model and the formatted max price, then either the job id with a follow-up
// hint or a failure line. Failures exit 1 and put a cause chain on stderr.
TEST_F(Qelm, SubmitReports) {
    struct Case {
        std::vector<std::string> price;  // --max-price and its value, or nothing
        Reply reply;
        std::string price_shown, result;
        std::vector<std::string> causes = {};  // empty: submitted
    };
    // Price formatting: 1.0 shows as "1", 1e3 as "1000", inf as "inf". A non-string job_id (17) or
    // an array body shows "?". An ESC inside the id becomes U+FFFD so the reply cannot drive the
    // terminal. A 402 fails on its status even though its body holds a job_id. An empty body and a
    // 1e400 number fail in decoding, with the parser's message as the inner cause.
    const Case cases[] = {
        {{}, Reply(201, R"({"job_id":"job-7","status":"queued"})"), "1 VORQ",
         ok("Job submitted! ID: job-7") + info("Check status: vorq qelm job job-7")},
        {{"--max-price", "0.25"}, Reply(200, R"({"job_id":17})"), "0.25 VORQ",
         ok("Job submitted! ID: ?") + info("Check status: vorq qelm job ?")},
        {{"--max-price", "inf"}, Reply(200, R"([1,2])"), "inf VORQ",
         ok("Job submitted! ID: ?") + info("Check status: vorq qelm job ?")},
        {{"--max-price", "1e3"}, Reply(200, R"({"job_id":"x\u001b[2J"})"), "1000 VORQ",
         ok("Job submitted! ID: x\uFFFD[2J") + info("Check status: vorq qelm job x\uFFFD[2J")},
        {{"--max-price", "0.1"}, Reply(402, R"({"job_id":"j","error":"insufficient funds"})"), "0.1 VORQ",
         err("Submit failed: HTTP status 402"), {"HTTP status 402"}},
        {{}, Reply(500, R"({"error":"x"})"), "1 VORQ", err("Submit failed: HTTP status 500"), {"HTTP status 500"}},
        {{}, Reply(200, ""), "1 VORQ", err("Submit failed: " + k_decode_failure),
         {k_decode_failure, "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
                            "input; expected '[', '{', or a literal"}},
        {{}, Reply(201, R"({"job_id":"j","eta":1e400})"), "1 VORQ", err("Submit failed: " + k_decode_failure),
         {k_decode_failure, "number overflow parsing '1e400'"}},
    };
    for (const Case& c : cases) {
        // Each case reroutes the one POST path to its own reply before running.
        agent.route("POST", "/qelm/jobs", c.reply);
        std::vector<std::string> args{"qelm", "submit", "--model", "llama-3", "--input", "secret prompt"};
        args.insert(args.end(), c.price.begin(), c.price.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.code, c.causes.empty() ? 0 : 1) << c.reply.body;
        EXPECT_EQ(r.out, header("QELM \u2014 Submit Job") + kv("Model", "llama-3") + kv("Max price", c.price_shown) +
                             c.result + "\n");
        EXPECT_EQ(r.err, c.causes.empty() ? "" : error_report_chain("qelm submit failed", c.causes)) << c.reply.body;
    }
    // No health check before a submission.
    for (const auto& request : agent.requests()) EXPECT_EQ(request.target, "/qelm/jobs");

    // With a refused connection and no wallet, the submit still attempts the POST, and the failure
    // names the full /qelm/jobs URL.
    config.agent.url = refused_url();
    config.miner.wallet.clear();
    const RunResult r = run({"qelm", "submit", "--model", "m", "--input", "i"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, header("QELM \u2014 Submit Job") + kv("Model", "m") + kv("Max price", "1 VORQ") +
                         err("Submit failed: " + send_failure(refused_url() + "/qelm/jobs")) + "\n");
    // The stderr chain must describe a refused send to the fixture's closed port.
    EXPECT_TRUE(is_refused_request_report(r.err, "qelm submit failed", send_failure(refused_url() + "/qelm/jobs"),
                                          closed.port()));
}

// `qelm job` prints labelled lines only when status, result and cost have the expected types, then
// the whole reply; every case exits 0.
TEST_F(Qelm, JobReports) {
    const json done{{"status", "done"}, {"result", "42"}, {"cost_vorq", 0.5}};
    const json odd{{"status", 1}, {"result", nullptr}, {"cost_vorq", "0.5"}};
    const json missing{{"error", "job not found"}};
    struct Case {
        Reply reply;
        std::string report;
    };
    // done shows its cost of 0.5 with six decimals. odd's wrongly typed members print no lines. A
    // 404 body is still dumped. Only the empty body turns into the "Job not found" warning.
    const Case cases[] = {
        {Reply(200, done.dump()), kv("Status", "done") + kv("Result", "42") + kv("Cost", "0.500000 VORQ") + dump(done)},
        {Reply(200, odd.dump()), dump(odd)},
        {Reply(404, missing.dump()), dump(missing)},
        {Reply(200, ""), warn("Job not found: " + k_decode_failure)},
    };
    for (const Case& c : cases) {
        // The id "j/1" is requested as j%2F1, while the header shows it raw.
        agent.route("GET", "/qelm/jobs/j%2F1", c.reply);
        const RunResult r = run({"qelm", "job", "j/1"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header("QELM Job: j/1") + c.report + "\n");
    }
}

// jobs, leaderboard and schedule print their reply whole under a header, even the leaderboard's
// 500.
TEST_F(Qelm, ListingsShowTheReplyWhole) {
    const json jobs = json::array({json{{"job_id", "a"}}, json{{"job_id", "b"}}});
    const json board{{"top", json::array({"w1"})}};
    const json queue{{"queue", json::array()}, {"slots", 4}};
    agent.route("GET", "/qelm/jobs", Reply(200, jobs.dump()));
    agent.route("GET", "/qelm/leaderboard", Reply(500, board.dump()));
    agent.route("POST", "/qelm/schedule", Reply(200, queue.dump()));
    EXPECT_EQ(run({"qelm", "jobs"}).out, header("QELM \u2014 Active Jobs") + dump(jobs) + "\n");
    EXPECT_EQ(run({"qelm", "leaderboard"}).out, header("QELM \u2014 Worker Leaderboard") + dump(board) + "\n");
    EXPECT_EQ(run({"qelm", "schedule"}).out, header("QELM \u2014 Scheduler") + dump(queue) + "\n");

    // On a refused URL with a trailing slash, each listing, workers included, prints a "QELM
    // unavailable" warning naming the joined URL and still exits 0.
    config.agent.url = refused_url() + "/";
    for (const auto& [word, title, path] : {std::tuple{"jobs", "QELM \u2014 Active Jobs", "/qelm/jobs"},
                                            std::tuple{"leaderboard", "QELM \u2014 Worker Leaderboard", "/qelm/leaderboard"},
                                            std::tuple{"schedule", "QELM \u2014 Scheduler", "/qelm/schedule"},
                                            std::tuple{"workers", "QELM \u2014 Compute Workers", "/qelm/workers"}}) {
        const RunResult r = run({"qelm", word});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header(title) + warn("QELM unavailable: " + send_failure(refused_url() + path)) + "\n");
    }
}

// An array reply gives one line per entry: the id or "?", the reputation with one decimal, then a
// string capacity or "-".
TEST_F(Qelm, WorkersAreListedOneLineEach) {
    struct Case {
        json reply;
        std::string report;
    };
    // An empty array gives the info line, and an object is dumped whole. 4.56 rounds to 4.6 and a
    // numeric capacity of 8 shows "-". The string reputation "9" and the non-object entries ("w3",
    // null) show 0.0. ESC and BEL in an id become U+FFFD.
    const Case cases[] = {
        {json::array(), info("No workers registered.")},
        {json{{"workers", json::array()}}, dump(json{{"workers", json::array()}})},
        {json::array({json{{"worker_id", "w1"}, {"reputation", 4.56}, {"capacity", 8}}}), "  w1  reputation=4.6  -\n"},
        {json::array({json{{"worker_id", "w2"}, {"reputation", 3}, {"capacity", "2xA100"}}, "w3", nullptr,
                      json{{"worker_id", "w\u001b]0;x\u0007"}, {"reputation", "9"}}}),
         "  w2  reputation=3.0  2xA100\n  ?  reputation=0.0  -\n  ?  reputation=0.0  -\n"
         "  w\uFFFD]0;x\uFFFD  reputation=0.0  -\n"},
    };
    for (const Case& c : cases) {
        agent.route("GET", "/qelm/workers", Reply(200, c.reply.dump()));
        const RunResult r = run({"qelm", "workers"});
        EXPECT_EQ(r.out, header("QELM \u2014 Compute Workers") + c.report + "\n");
    }
}

// Price per token prints with eight decimals and price per job with six, then the whole reply
// follows.
TEST_F(Qelm, PriceRoundsTheExactFloat) {
    const json price{{"price_per_token", 0.000012345}, {"price_per_job", 2}};
    agent.route("GET", "/qelm/price", Reply(200, price.dump()));
    RunResult r = run({"qelm", "price", "llama 3&b"});
    // 0.000012345 prints as 0.00001234: the rounding works on the double's exact value, not on its
    // decimal text.
    EXPECT_EQ(r.out, header("QELM Price: llama 3&b") + kv("Price/token", "0.00001234 VORQ") +
                         kv("Price/job", "2.000000 VORQ") + dump(price) + "\n");
    ASSERT_EQ(agent.requests().size(), 1u);
    // The model is sent as a query value: space becomes %20 and '&' becomes %26, so "b" cannot
    // become a second parameter.
    EXPECT_EQ(agent.requests()[0].target, "/qelm/price?model=llama%203%26b");

    // -5e-7 as a float lies just below the half: it rounds to zero, keeping its sign.
    const json partial{{"price_per_token", "1"}, {"price_per_job", -0.0000005}};
    agent.route("GET", "/qelm/price", Reply(200, partial.dump()));
    r = run({"qelm", "price", "m"});
    // The string price_per_token "1" gets no line.
    EXPECT_EQ(r.out, header("QELM Price: m") + kv("Price/job", "-0.000000 VORQ") + dump(partial) + "\n");

    // A 404 with no body fails to decode and becomes the unavailable warning.
    agent.route("GET", "/qelm/price", Reply(404));
    r = run({"qelm", "price", "m"});
    EXPECT_EQ(r.out, header("QELM Price: m") + warn("QELM unavailable: " + k_decode_failure) + "\n");
}

// Bad command lines exit 2 before any request is sent, with nothing on stdout and an "error: "
// line on stderr.
TEST_F(Qelm, GrammarRejections) {
    // Rejected lines: a non-numeric or empty --max-price, a missing --model or --input, a missing
    // or empty job id, price without a model, an unknown subcommand, and an extra word after
    // status.
    const std::vector<std::vector<std::string>> lines = {
        {"qelm", "submit", "--model", "m", "--input", "i", "--max-price", "cheap"},
        {"qelm", "submit", "--model", "m", "--input", "i", "--max-price", ""},
        {"qelm", "submit", "--model", "m"},
        {"qelm", "submit", "--input", "i"},
        {"qelm", "job"},
        {"qelm", "job", ""},
        {"qelm", "price"},
        {"qelm", "nosuch"},
        {"qelm", "status", "extra"},
    };
    for (const auto& args : lines) {
        const RunResult r = run(args);
        EXPECT_EQ(r.code, 2) << args.back();
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    }
    EXPECT_TRUE(agent.requests().empty());

    // Help is not an error: it exits 0, and the --max-price help names the default 1.0.
    const RunResult help = run({"qelm", "submit", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Max price in VORQ"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("1.0"), std::string::npos) << help.out;
    // A bare `qelm` exits 2 with the group's description on stderr.
    const RunResult group = run({"qelm"});
    EXPECT_EQ(group.code, 2);
    EXPECT_NE(group.err.find("L3 QELM Queued Execution of Learning Models"), std::string::npos) << group.err;
}

// The handler with small limits, against replies that come too late.
TEST(QelmLimits, LateRepliesEndWithinTheLimits) {
    // Every route answers only after 10 s, far beyond the 150 ms limits set below.
    FakeHttpServer slow;
    slow.route("GET", "/health", Reply(200).with_delay(10s));
    slow.route("GET", "/qelm/jobs", Reply(200, "[]").with_delay(10s));
    slow.route("POST", "/qelm/jobs", Reply(200, "{}").with_delay(10s));
    const ClosedLoopbackPort closed;
    // The config points the agent at the slow server and passes the closed port as market_config's
    // other port.
    const Config config = market_config(slow.base_url(), closed.port());
    AgentLimits limits;
    limits.health = 150ms;
    limits.read = 150ms;
    limits.write = 150ms;
    const auto started = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    // run_qelm runs in process with these limits. Status and jobs report the time-out and succeed;
    // submit reports it and fails.
    EXPECT_TRUE(run_qelm(config, qelm_command::Status{}, limits).ok());
    EXPECT_TRUE(run_qelm(config, qelm_command::Jobs{}, limits).ok());
    EXPECT_FALSE(run_qelm(config, qelm_command::Submit{"m", "i", 1.0}, limits).ok());
    const std::string out = testing::internal::GetCapturedStdout();
    // All three calls together stay under 5 s, so none of them waits out a 10 s delay.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // A health time-out reads as unreachable. The jobs read and the submit time-outs are reported
    // as send failures on /qelm/jobs.
    EXPECT_EQ(out, header(k_status_title) + err("AI Native agent unreachable at " + slow.base_url()) +
                       info("Start with: vorq agent start") + header("QELM \u2014 Active Jobs") +
                       warn("QELM unavailable: " + send_failure(slow.base_url() + "/qelm/jobs")) + "\n" +
                       header("QELM \u2014 Submit Job") + kv("Model", "m") + kv("Max price", "1 VORQ") +
                       err("Submit failed: " + send_failure(slow.base_url() + "/qelm/jobs")) + "\n");
}

// A libcurl.so.4 that the loader finds first but cannot use: the check was never made.
TEST_F(Qelm, AnUnloadableHttpLibraryIsNamedNotCalledUnreachable) {
    // An empty file named libcurl.so.4 on LD_LIBRARY_PATH makes the HTTP library fail to load,
    // with the loader's "file too short" message.
    const TempDir libraries;
    const std::string broken = libraries.write("libcurl.so.4", "").string();
    const RunResult r = run_with(config, {"qelm", "status"}, {{"LD_LIBRARY_PATH", libraries.str()}});
    EXPECT_EQ(r.code, 0) << r.err;
    // The report names the agent URL and the load error instead of calling the agent unreachable,
    // and the exit code is still 0.
    EXPECT_EQ(r.out, header(k_status_title) + err("AI Native agent at " + agent.base_url() +
                                                  " \u2014 cannot load libcurl: " + broken + ": file too short"));
    // No request reaches the fake agent, since the library never loaded.
    EXPECT_TRUE(agent.requests().empty());
}

}  // namespace
}  // namespace vorq::test
