// `vorq agent ...` through the real binary against a fake agent service on 127.0.0.1.
#include <gtest/gtest.h>

#include "gateway_env.hpp"

namespace vorq::test {
namespace {

using nlohmann::json;
using Reply = FakeHttpServer::Reply;

// Each test gets its own fake agent service; gateway_config receives the closed port in the first
// and third places and the fake server's port in the second.
class AgentReport : public ::testing::Test {
protected:
    // go_down points the agent URL at this port, where requests fail with the message that
    // sending_failed builds.
    ClosedLoopbackPort closed;
    FakeHttpServer agent;
    // This is declared after closed and agent because members initialize in declaration order, so
    // both ports exist when this initializer runs.
    Config config = gateway_config(closed.port(), agent.port(), closed.port());

    // This prefixes the command group, so run({"status"}) runs `agent status` with the current
    // config. Taking args by value lets the insert work on the caller's temporary.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "agent");
        return run_with(config, std::move(args));
    }
    // This moves only the agent URL. Each run passes config afresh, so later runs see the service
    // as down while the fake server keeps its routes and recorded calls.
    void go_down() { config.agent.url = "http://127.0.0.1:" + std::to_string(closed.port()); }
    // This is the same text go_down writes, so after go_down it equals config.agent.url, as the
    // config test relies on.
    std::string down_url() const { return "http://127.0.0.1:" + std::to_string(closed.port()); }
    // The path is passed without its leading slash because one is added here. For example,
    // sending_failed("chat") ends in "/chat)".
    std::string sending_failed(std::string_view path) const {
        return "error sending request for url (" + down_url() + "/" + std::string(path) + ")";
    }
};

TEST_F(AgentReport, StatusShowsOnlyMembersOfTheExpectedType) {
    struct Case {
        Reply reply;
        std::string lines;
    };
    // A member is shown only when it has the expected kind. A negative sessions is dropped, a
    // numeric uptime is dropped, and 2.5, null and an array are dropped. A very large integer is
    // printed digit for digit, an unknown member is ignored, a top-level array shows nothing, and
    // an out-of-range number fails the read.
    const Case cases[] = {
        {Reply(200, R"({"sessions":3,"model":"ombrasel","uptime":"5m","extra":1})"),
         kv("Sessions", "3") + kv("Model", "ombrasel") + kv("Uptime", "5m")},
        {Reply(200, R"({"sessions":-1,"model":"m","uptime":42})"), kv("Model", "m")},
        {Reply(200, R"({"sessions":2.5,"model":null,"uptime":["5m"]})"), ""},
        {Reply(200, R"({"sessions":18446744073709551615})"), kv("Sessions", "18446744073709551615")},
        {Reply(200, R"(["sessions",3])"), ""},
        {Reply(500, R"({"sessions":1})"), kv("Sessions", "1")},  // the status is not looked at
        {Reply(200, "not json"), ""},                             // a failed read prints nothing
        {Reply(200, R"({"sessions":1e400})"), ""},
    };
    // A 2xx health reply with no body still counts as online.
    agent.route("GET", "/health", Reply(204));
    // Rerouting /status before each run replaces the previous case's reply.
    for (const Case& c : cases) {
        agent.route("GET", "/status", c.reply);
        const RunResult r = run({"status"});
        EXPECT_EQ(r.code, 0) << r.err;
        // The expected output is the header, the online line with the URL, only the lines the case
        // keeps, and then a trailing blank line.
        EXPECT_EQ(r.out, header("Ombrasel \u2014 AI Native Agent") + ok("Agent online at " + config.agent.url) +
                             c.lines + "\n")
            << c.reply.body;
    }
    // The first two recorded calls come from the first run, which shows that the probe precedes
    // the status read.
    EXPECT_EQ(calls_of(agent).front(), "GET /health");
    EXPECT_EQ(calls_of(agent).at(1), "GET /status");
}

TEST_F(AgentReport, StatusOfAnAgentThatIsDownOrUnhealthy) {
    // A 503 probe and, on the second pass, a connection that cannot be made print the same two
    // lines with exit code 0.
    agent.route("GET", "/health", Reply(503, "{}"));
    for (bool refusing : {false, true}) {
        // go_down changes config.agent.url, so on the second pass the expected unreachable line
        // names the closed port.
        if (refusing) go_down();
        const RunResult r = run({"status"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header("Ombrasel \u2014 AI Native Agent") + err("Agent unreachable at " + config.agent.url) +
                             info("Start with: vorq agent start") + "\n");
        EXPECT_EQ(r.err, "");
    }
    // Only one call is recorded across both passes because the second pass never reaches the fake
    // server.
    EXPECT_EQ(calls_of(agent), std::vector<std::string>{"GET /health"});  // nothing after a failed probe
}

TEST_F(AgentReport, JsonPagesShowTheWholeReplyOrAWarning) {
    struct Page {
        std::vector<std::string> args;
        std::string title, path, failure;
    };
    // Each page pairs its arguments with its header title, the service path it reads and the
    // prefix of its warning when the request cannot be sent.
    const Page pages[] = {
        {{"memory", "ls"}, "Agent Memory", "/memory", "Cannot fetch memory: "},
        {{"tasks"}, "Agent Tasks", "/tasks", "Tasks unavailable: "},
        {{"fluxen"}, "Fluxen Agent (L3)", "/fluxen/status", "Fluxen status unavailable: "},
        {{"qelm"}, "QELM Integration (L3)", "/qelm/status", "QELM status unavailable: "},
        {{"ventrel"}, "Ventrel Bridge", "/ventrel/status", "Ventrel status unavailable: "},
    };
    // An array, a nested object and a null make the comparison cover the whole reply through
    // pretty(body) rather than a few members.
    const json body = {{"b", {1, 2}}, {"a", "x"}, {"nested", {{"k", nullptr}}}};
    for (const Page& page : pages) {
        agent.route("GET", page.path, Reply(404, body.dump()));  // an error status is shown like any reply
        const RunResult r = run(page.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header(page.title) + pretty(body) + "\n");
        EXPECT_EQ(calls_of(agent).back(), "GET " + page.path);
    }
    // From here every page's request fails to be sent; the routes stay but are no longer reached.
    go_down();
    for (const Page& page : pages) {
        const RunResult r = run(page.args);
        EXPECT_EQ(r.code, 0);
        // substr(1) turns /fluxen/status into fluxen/status because sending_failed adds its own
        // slash. The exit code stays 0 although nothing was fetched.
        EXPECT_EQ(r.out, header(page.title) + warn(page.failure + sending_failed(page.path.substr(1))) + "\n");
    }
}

TEST_F(AgentReport, ConfigShowsTheSettingsAndTheServiceConfig) {
    // Model comes from the local settings, so it is printed even when the service is down.
    config.agent.model = "ombrasel-test";
    const json runtime = {{"temperature", 0.5}, {"tools", {"rag"}}};
    agent.route("GET", "/config", Reply(200, runtime.dump()));
    RunResult r = run({"config"});
    EXPECT_EQ(r.code, 0);
    const std::string settings =
        header("Agent Config") + kv("URL", config.agent.url) + kv("Model", "ombrasel-test");
    // The settings lines come first, then the service's /config reply pretty-printed.
    EXPECT_EQ(r.out, settings + pretty(runtime) + "\n");
    // There is exactly one request: no health probe precedes the config read.
    EXPECT_EQ(calls_of(agent), std::vector<std::string>{"GET /config"});

    go_down();
    r = run({"config"});
    EXPECT_EQ(r.code, 0);
    // With the service down, the settings still print and the service part is dropped without any
    // warning line.
    EXPECT_EQ(r.out, header("Agent Config") + kv("URL", down_url()) + kv("Model", "ombrasel-test") + "\n");
}

TEST_F(AgentReport, AskSendsTheQuestionAsTypedAndPrintsTheReply) {
    struct Case {
        std::string reply, shown;
    };
    // A numeric response is passed over for message. A reply with neither prints "(no response)".
    // An error member does not keep message from being shown.
    const Case cases[] = {
        {R"({"response":5,"message":"hello"})", "hello"},
        {R"({"answer":"x"})", "(no response)"},
        {R"({"error":"overloaded","message":"try later"})", "try later"},
    };
    for (const Case& c : cases) {
        agent.route("POST", "/chat", Reply(200, c.reply));
        // The spaces around the question are kept, as the request body below shows.
        const RunResult r = run({"ask", "  what now? "});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header("Ombrasel") + "  \u25c9 " + c.shown + "\n\n");
        // back() is this run's request because ask makes a single call.
        const auto request = agent.requests().back();
        EXPECT_EQ(request.method + " " + request.target, "POST /chat");
        EXPECT_EQ(request.body, R"({"message":"  what now? "})");
        EXPECT_EQ(request.header("content-type"), "application/json");
    }
    // No health probe comes first.
    EXPECT_EQ(calls_of(agent), std::vector<std::string>(3, "POST /chat"));

    go_down();
    const RunResult r = run({"ask", "q"});
    EXPECT_EQ(r.code, 0);
    // A request that cannot be sent becomes an error line in the output, yet the exit code stays
    // 0.
    EXPECT_EQ(r.out, header("Ombrasel") + err("Agent error: " + sending_failed("chat")) + "\n");
}

// A flush or an index rebuild that the service refuses (a status outside 2xx) is not reported done.
// The report line names the client's outermost message; the error carries its whole chain.
TEST_F(AgentReport, MemoryFlushIsDoneOnlyOnA2xxReply) {
    struct Case {
        Reply reply;
        std::vector<std::string> causes;  // empty: done
    };
    // The first cause is the client's outermost message, which is also the one in the warning
    // line. A 202 counts as done, while a 200 whose body is not JSON or holds an out-of-range
    // number fails.
    const Case cases[] = {
        {Reply(200, R"({"flushed":12})"), {}},
        {Reply(202, "{}"), {}},
        {Reply(500, R"({"error":"locked"})"), {"HTTP status 500"}},
        {Reply(404, "{}"), {"HTTP status 404"}},
        {Reply(200, "flushed"),
         {"error decoding response body",
          "parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'fl'"}},
        {Reply(200, R"({"flushed":1e400})"), {"error decoding response body", "number overflow parsing '1e400'"}},
        // A megabyte number is quoted as its first and last 32 digits.
        {Reply(200, R"({"flushed":)" + std::string(std::size_t{1} << 20, '9') + "}"),
         {"error decoding response body",
          "number overflow parsing '" + std::string(32, '9') + "\u2026" + std::string(32, '9') + "'"}},
    };
    for (const Case& c : cases) {
        agent.route("POST", "/memory/flush", c.reply);
        const RunResult r = run({"memory", "flush"});
        const bool done = c.causes.empty();
        // Unlike the read-only pages, a failure exits 1. substr(0, 80) keeps the megabyte case
        // from flooding the failure message.
        EXPECT_EQ(r.code, done ? 0 : 1) << c.reply.body.substr(0, 80);
        EXPECT_EQ(r.out, (done ? ok("Session memory flushed") : warn("Flush failed: " + c.causes.front())) + "\n")
            << c.reply.body.substr(0, 80);
        // Standard error holds the top message followed by every cause in order.
        EXPECT_EQ(r.err, done ? "" : error_report_chain("agent memory flush failed", c.causes))
            << c.reply.body.substr(0, 80);
        // Every case sends the flush as a POST whose body is an empty JSON object.
        EXPECT_EQ(agent.requests().back().body, "{}");
    }
    go_down();
    const RunResult r = run({"memory", "flush"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, warn("Flush failed: " + sending_failed("memory/flush")) + "\n");
    // The helper checks that the report for the refused send carries the top message, the send
    // failure and the closed port.
    EXPECT_TRUE(
        is_refused_request_report(r.err, "agent memory flush failed", sending_failed("memory/flush"), closed.port()));
}

TEST_F(AgentReport, RagIndexReportsTheRebuildWithTheCompactReply) {
    // This line is printed before the request in every case, including when the service is down.
    const std::string info_line = info("Rebuilding RAG knowledge base index...");
    struct Case {
        Reply reply;
        std::string lines;
        std::vector<std::string> causes;  // empty: done
    };
    const std::string decode_failed = "error decoding response body";
    // A status outside 2xx still prints the reply compactly after the warning. A body that fails
    // to decode prints no body line. The 200 reply's spaces vanish because the JSON is
    // re-serialized.
    const Case cases[] = {
        {Reply(200, R"({"documents": 3, "took": "2s"})"), ok("Index rebuilt") + R"(  {"documents":3,"took":"2s"})" "\n",
         {}},
        {Reply(503, R"({"error":"busy"})"), warn("Index failed: HTTP status 503") + R"(  {"error":"busy"})" "\n",
         {"HTTP status 503"}},
        {Reply(200, ""), warn("Index failed: error decoding response body"),
         {decode_failed, "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
                         "expected '[', '{', or a literal"}},
        {Reply(200, "[-1e400]"), warn("Index failed: error decoding response body"),
         {decode_failed, "number overflow parsing '-1e400'"}},
    };
    for (const Case& c : cases) {
        agent.route("POST", "/rag/index", c.reply);
        const RunResult r = run({"rag", "index"});
        // The exit code is 1 for both an error status and a decode failure.
        EXPECT_EQ(r.code, c.causes.empty() ? 0 : 1) << c.reply.body;
        EXPECT_EQ(r.out, info_line + c.lines + "\n") << c.reply.body;
        EXPECT_EQ(r.err, c.causes.empty() ? "" : error_report_chain("agent rag index failed", c.causes))
            << c.reply.body;
        EXPECT_EQ(calls_of(agent).back(), "POST /rag/index");
        // The rebuild is always sent with an empty JSON object as its body.
        EXPECT_EQ(agent.requests().back().body, "{}");
    }
    go_down();
    const RunResult r = run({"rag", "index"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, info_line + warn("Index failed: " + sending_failed("rag/index")) + "\n");
    // The refused send is reported on standard error with the same shape as for the flush.
    EXPECT_TRUE(is_refused_request_report(r.err, "agent rag index failed", sending_failed("rag/index"), closed.port()));
}

TEST_F(AgentReport, RagQuerySendsOneQueryMemberAndShowsTheReply) {
    const json hits = {{"hits", {{{"doc", "a.md"}, {"score", 0.25}}}}};
    // The 500 status is ignored here: the query page prints whatever JSON comes back and exits 0.
    agent.route("POST", "/rag/query", Reply(500, hits.dump()));
    RunResult r = run({"rag", "query", "a b"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("RAG Query") + pretty(hits) + "\n");
    EXPECT_EQ(calls_of(agent), std::vector<std::string>{"POST /rag/query"});
    // The question travels as the single query member, spaces included.
    EXPECT_EQ(agent.requests().back().body, R"({"query":"a b"})");

    go_down();
    r = run({"rag", "query", "q"});
    // Only the output is checked when the service is down; the warning names the path without its
    // leading slash.
    EXPECT_EQ(r.out, header("RAG Query") + warn("RAG query failed: " + sending_failed("rag/query")) + "\n");
}

TEST_F(AgentReport, StartOnlyAdvisesAndAsksNothing) {
    // A healthy route exists, yet no request is recorded, so start only prints advice and never
    // probes.
    agent.route("GET", "/health", Reply(200));
    const RunResult r = run({"start"});
    EXPECT_EQ(r.code, 0);
    // Unlike the report pages, no trailing blank line follows.
    EXPECT_EQ(r.out, info("Starting Ombrasel agent...") +
                         info("Use docker-compose or systemd to manage the L3/ai-native service.") +
                         info("Example: vorq deploy start agent"));
    EXPECT_TRUE(agent.requests().empty());
}

// The container controls reach the remote service controls with the word "agent": one `ssh` run
// on the edge host each, whose failure is the command's.
TEST_F(AgentReport, ContainerControlsRunTheRemoteControlsForTheAgent) {
    // bin.add("ssh") puts an ssh in bin.dir() whose argument lists bin.args returns; the PATH
    // below searches that directory first.
    FakeBin bin;
    bin.add("ssh");
    // This key becomes the -i argument of every ssh call.
    config.deploy.ssh_key = "/keys/edge";
    const std::map<std::string, std::string> env{{"PATH", bin.dir() + ":/usr/bin:/bin"}};
    // The remote shell runs this before each compose action; the word agent maps to the ai-native
    // service.
    const std::string prefix = "cd /root/vorq-2.9.6/docker && docker compose -f docker-compose.v3-mainnet.yml ";
    struct Case {
        std::string word, out;
        std::vector<std::string> ssh;
    };
    // logs adds -t before the host so the remote command gets a terminal, and it follows the last
    // 50 lines; stop also prints an info line before its header.
    const Case cases[] = {
        {"stop", info("Stopping agent via deploy layer...") + header("Stopping agent"),
         {"-i", "/keys/edge", "root@127.0.0.1", prefix + "stop ai-native"}},
        {"restart", header("Restarting agent"), {"-i", "/keys/edge", "root@127.0.0.1", prefix + "restart ai-native"}},
        {"logs", info("Tailing logs for agent (Ctrl+C to stop)"),
         {"-i", "/keys/edge", "-t", "root@127.0.0.1", prefix + "logs -f --tail=50 ai-native"}},
    };
    std::vector<std::vector<std::string>> expected;
    for (const Case& c : cases) {
        const RunResult r = run_with(config, {"agent", c.word}, env);
        EXPECT_EQ(r.code, 0) << c.word << r.err;
        EXPECT_EQ(r.out, c.out);
        expected.push_back(c.ssh);
    }
    // There is one ssh call per command, in order, each with exactly the listed arguments.
    EXPECT_EQ(bin.args("ssh"), expected);

    // This replaces ssh with one that exits 255, and the command reports that status and exits 1.
    bin.add("ssh", 255);
    const RunResult r = run_with(config, {"agent", "restart"}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: ssh to root@127.0.0.1 failed (exit status 255)\n");
    // None of the container controls talk to the agent's HTTP service.
    EXPECT_TRUE(agent.requests().empty());
}

TEST_F(AgentReport, ServiceTextReachesTheTerminalWithoutControlCharacters) {
    agent.route("GET", "/health", Reply(200));
    // ESC and the byte 0x9b each become U+FFFD on the status page, while the rest of the text
    // stays.
    agent.route("GET", "/status", Reply(200, R"({"model":"m\u001b[2J","uptime":"\u009b5m"})"));
    // In ask, BEL, CR and LF are also replaced one for one, so the three characters after "title"
    // become three U+FFFD marks.
    agent.route("POST", "/chat", Reply(200, R"({"response":"line\u001b]0;title\u0007\r\nfake"})"));
    agent.route("GET", "/tasks", Reply(200, R"({"t":"\u001b[31mred\u007f"})"));
    const RunResult status = run({"status"});
    // find checks only the two affected lines, not the header and online line around them.
    EXPECT_NE(status.out.find(kv("Model", "m\uFFFD[2J") + kv("Uptime", "\uFFFD5m")), std::string::npos) << status.out;
    const RunResult ask = run({"ask", "q"});
    EXPECT_EQ(ask.out, header("Ombrasel") + "  \u25c9 line\uFFFD]0;title\uFFFD\uFFFD\uFFFDfake\n\n");
    const RunResult tasks = run({"tasks"});
    EXPECT_EQ(tasks.out, header("Agent Tasks") + "{\n  \"t\": \"\\u001b[31mred\\u007f\"\n}\n\n");
}

// A libcurl that cannot be loaded is named; the agent is not called down for it.
TEST_F(AgentReport, AProbeThatCannotBeMadeIsNamed) {
    const TempDir libraries;
    // The empty file shadows the real library once LD_LIBRARY_PATH points at its directory, and
    // the loader rejects it as too short.
    const auto broken = libraries.write("libcurl.so.4", "");
    agent.route("GET", "/health", Reply(200));
    const std::map<std::string, std::string> env{{"LD_LIBRARY_PATH", libraries.str()}};
    // Status adds its header and a trailing blank line around this line, while chat prints the
    // line alone, with no banner.
    const std::string line =
        err("Agent at " + config.agent.url + " cannot be probed: cannot load libcurl: " + broken.string() +
            ": file too short");
    RunResult r = run_with_input(config, {"agent", "status"}, std::nullopt, env);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Ombrasel \u2014 AI Native Agent") + line + "\n");
    // Chat gets a line of input, yet it ends before reading it.
    r = run_with_input(config, {"agent", "chat"}, "hello\n", env);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, line);
    // Neither command reached the fake server, so the load failure came before any request.
    EXPECT_TRUE(agent.requests().empty());
}

// The dynamic loader's own trace (LD_DEBUG=files) names every library a run opens.
TEST_F(AgentReport, CommandsWithoutRequestsNeverLoadLibcurl) {
    // With ssh on PATH, stop and ombrix logs can complete without a remote host.
    FakeBin bin;
    bin.add("ssh");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"agent", "start"},
                                                 std::vector<std::string>{"agent", "stop"},
                                                 std::vector<std::string>{"ombrix", "logs"}}) {
        // LD_DEBUG=files makes the loader write a file= line to standard error for each library it
        // opens.
        const RunResult r =
            run_with(config, args, {{"LD_DEBUG", "files"}, {"PATH", bin.dir() + ":/usr/bin:/bin"}});
        // A trace must exist; otherwise the absence of libcurl below would prove nothing.
        EXPECT_NE(r.err.find("file="), std::string::npos) << args.back() << ": no loader trace";
        EXPECT_EQ(r.err.find("libcurl"), std::string::npos) << args.back();
    }
}

}  // namespace
}  // namespace vorq::test
