// `vorq ombrix ...` through the real binary against a fake inference service on 127.0.0.1, and the
// base address rule.
#include <gtest/gtest.h>

#include "commands/ombrix.hpp"
#include "gateway_env.hpp"

namespace vorq::test {
namespace {

using nlohmann::json;
using Reply = FakeHttpServer::Reply;

// The host is used exactly as stored in node.rpc_host, leading space and capitals included. The
// port comes from the ombrix section even when it is 0, and from 8002 only when the section is
// absent.
TEST(OmbrixBaseUrl, HostAsStoredAndThePortOfTheSectionOr8002) {
    Config config = Config::defaults();
    EXPECT_EQ(ombrix_base_url(config), "http://127.0.0.1:8002");  // the defaults hold the section
    config.node.rpc_host = " My.Host";
    config.ombrix->port = 9000;
    EXPECT_EQ(ombrix_base_url(config), "http:// My.Host:9000");
    config.ombrix->port = 0;
    EXPECT_EQ(ombrix_base_url(config), "http:// My.Host:0");
    config.ombrix.reset();
    EXPECT_EQ(ombrix_base_url(config), "http:// My.Host:8002");
}

// The agent URL points at the refusing port and only the inference port at the fake, so any agent
// call would fail.
class OmbrixReport : public ::testing::Test {
protected:
    ClosedLoopbackPort closed;
    FakeHttpServer ombrix;
    Config config = gateway_config(closed.port(), closed.port(), ombrix.port());

    // Adds the "ombrix" group word and runs the binary with the fixture's current config.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "ombrix");
        return run_with(config, std::move(args));
    }
    std::string url() const { return ombrix_base_url(config); }
    // Later runs then reach the refusing port. url() and sending_failed follow the change, because
    // both are worked out from config.
    void go_down() { config.ombrix->port = closed.port(); }
    // The connection-failure text the gateway reports for `path` under the current base address.
    std::string sending_failed(std::string_view path) const {
        return "error sending request for url (" + url() + "/" + std::string(path) + ")";
    }
};

// Members are shown only with the expected JSON type: strings for model, backend, device and
// uptime, and a non-negative integer for request_count (-1 and 1.0 are dropped). A null, a
// non-object or an empty body shows nothing, and so does a body holding 1e400. A 503 reply still
// shows its members.
TEST_F(OmbrixReport, StatusShowsOnlyMembersOfTheExpectedType) {
    struct Case {
        Reply reply;
        std::string lines;
    };
    const Case cases[] = {
        {Reply(200, R"({"model":"m","backend":"onnx","device":"cpu","uptime":"5m","request_count":7})"),
         kv("Model", "m") + kv("Backend", "onnx") + kv("Device", "cpu") + kv("Uptime", "5m") + kv("Requests", "7")},
        {Reply(200, R"({"model":"m","backend":3,"request_count":-1,"uptime":"5m"})"), kv("Model", "m") + kv("Uptime", "5m")},
        {Reply(200, R"({"device":null,"request_count":1.0})"), ""},
        {Reply(200, R"("model")"), ""},
        {Reply(503, R"({"request_count":0})"), kv("Requests", "0")},
        {Reply(200, ""), ""},
        {Reply(200, R"({"model":"m","uptime":1e400})"), ""},
    };
    // The health route stays for every case, so each run reports online before reading /status.
    ombrix.route("GET", "/health", Reply(200));
    for (const Case& c : cases) {
        ombrix.route("GET", "/status", c.reply);
        const RunResult r = run({"status"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, header("Ombrix v2.2 \u2014 Inference Service") + ok("Ombrix inference online at " + url()) +
                             c.lines + "\n")
            << c.reply.body;
    }
    // The probe comes first: /health is requested, then /status.
    EXPECT_EQ(calls_of(ombrix).at(0), "GET /health");
    EXPECT_EQ(calls_of(ombrix).at(1), "GET /status");
}

// Being down is a report, not an error: exit code 0 and nothing on standard error.
TEST_F(OmbrixReport, StatusOfAServiceThatIsDown) {
    go_down();
    const RunResult r = run({"status"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Ombrix v2.2 \u2014 Inference Service") + err("Ombrix inference unreachable at " + url()) +
                         info("Start with: vorq ombrix start") + "\n");
    EXPECT_EQ(r.err, "");
}

// The local lines copy the section unchanged ("Onnx " keeps its case and space), and the Port line
// is the fake's port. temperature and top_p are set, but no line for them is expected.
TEST_F(OmbrixReport, ConfigShowsTheSectionAndTheRuntimeConfig) {
    config.ombrix->model_path = "/models/x.gguf";
    config.ombrix->backend = "Onnx ";
    config.ombrix->device = "cpu";
    config.ombrix->max_context = 131072;
    config.ombrix->temperature = 0.25f;
    config.ombrix->top_p = 0.5f;
    const std::string local = header("Ombrix v2.2 Config") + kv("URL", url()) + kv("Model", "/models/x.gguf") +
                              kv("Backend", "Onnx ") + kv("Device", "cpu") +
                              kv("Port", std::to_string(ombrix.port())) + kv("Max Context", "131072");
    const json runtime = {{"threads", 8}, {"ctx", {{"size", 4096}}}};
    ombrix.route("GET", "/config", Reply(200, runtime.dump()));
    RunResult r = run({"config"});
    EXPECT_EQ(r.code, 0);
    // The runtime JSON is printed indented after a "Runtime config:" heading, then a blank line.
    EXPECT_EQ(r.out, local + "\n  Runtime config:\n" + pretty(runtime) + "\n");
    // config sends no health probe, only the one GET.
    EXPECT_EQ(calls_of(ombrix), std::vector<std::string>{"GET /config"});

    // A body that is not JSON drops the runtime block and leaves only the closing blank line.
    ombrix.route("GET", "/config", Reply(200, "<html>"));
    r = run({"config"});
    EXPECT_EQ(r.out, local + "\n");
}

// Without an `ombrix` table the base address takes port 8002, and only the URL line is local.
TEST_F(OmbrixReport, ConfigWithoutTheSectionShowsOnlyTheUrl) {
    config.ombrix.reset();
    const RunResult r = run({"config"});
    EXPECT_EQ(r.code, 0);
    // With the section reset, the URL takes the 8002 fallback on the loopback host.
    const std::string first = header("Ombrix v2.2 Config") + kv("URL", "http://127.0.0.1:8002");
    EXPECT_EQ(r.out.substr(0, first.size()), first);
    // Whatever answers at that address, no settings line follows the URL.
    EXPECT_TRUE(r.out.substr(first.size()) == "\n" || r.out.substr(first.size()).starts_with("\n  Runtime config:\n"))
        << r.out;
}

// The text shown is the first choice's message content when it is a string. Otherwise it is
// "response", then the top-level "text", and else "(no response)". A text inside a choice is not
// used.
TEST_F(OmbrixReport, AskSendsTheChatCompletionRequest) {
    struct Case {
        std::string reply, shown;
    };
    const Case cases[] = {
        {R"({"choices":[{"message":{"content":"c"}}],"response":"r"})", "c"},
        {R"({"choices":[{"message":{"content":null}}],"response":"r"})", "r"},
        {R"({"choices":[],"text":"t"})", "t"},
        {R"({"choices":[{"text":"x"}]})", "(no response)"},
    };
    for (const Case& c : cases) {
        ombrix.route("POST", "/v1/chat/completions", Reply(200, c.reply));
        const RunResult r = run({"ask", "hi there"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, header("Ombrix v2.2 Inference") + "  \u25c9 " + c.shown + "\n\n");
        // The body has its keys in alphabetical order. The model, max_tokens 1024 and temperature
        // 0.7 are fixed, and the question is one user message.
        EXPECT_EQ(ombrix.requests().back().body,
                  R"({"max_tokens":1024,"messages":[{"content":"hi there","role":"user"}],"model":"ombrix-v2.2",)"
                  R"("temperature":0.7})");
    }
    // Four posts and nothing else: ask sends no health probe.
    EXPECT_EQ(calls_of(ombrix), std::vector<std::string>(4, "POST /v1/chat/completions"));

    // A connection failure is reported on standard output as "Ombrix error:" with the request's
    // URL.
    go_down();
    const RunResult r = run({"ask", "q"});
    EXPECT_EQ(r.out, header("Ombrix v2.2 Inference") + err("Ombrix error: " + sending_failed("v1/chat/completions")) +
                         "\n");
}

// Only the options given are sent, each value exactly as typed. Absent ones are left out rather
// than sent as null, and an empty dataset is still sent as "".
TEST_F(OmbrixReport, ModelOperationsSendTheGivenOptionsAsTyped) {
    struct Case {
        std::vector<std::string> args;
        std::string path, body, title, info_line, done;
    };
    const Case cases[] = {
        {{"inference"}, "/inference/start", "{}", "Ombrix v2.2 Inference", "Starting inference with config: {}",
         "Inference started"},
        {{"inference", "--device", "cpu"}, "/inference/start", R"({"device":"cpu"})", "Ombrix v2.2 Inference",
         R"(Starting inference with config: {"device":"cpu"})", "Inference started"},
        {{"inference", "--model", "m", "--backend", "onnx"}, "/inference/start", R"({"backend":"onnx","model":"m"})",
         "Ombrix v2.2 Inference", R"(Starting inference with config: {"backend":"onnx","model":"m"})",
         "Inference started"},
        {{"evaluate", "--dataset", "d", "--metrics", "accuracy,f1"}, "/evaluate",
         R"({"dataset":"d","metrics":"accuracy,f1"})", "Ombrix v2.2 Evaluation", "Evaluating model on dataset: d",
         "Evaluation completed"},
        {{"evaluate", "--dataset", ""}, "/evaluate", R"({"dataset":""})", "Ombrix v2.2 Evaluation",
         "Evaluating model on dataset: ", "Evaluation completed"},
        {{"quantize", "--model", " M ", "--format", "q4_k_m"}, "/quantize", R"({"format":"q4_k_m","model":" M "})",
         "Ombrix v2.2 Quantization", "Quantizing model to q4_k_m format", "Quantization completed"},
        {{"quantize", "--model", "m", "--format", "F16", "--output", "o"}, "/quantize",
         R"({"format":"F16","model":"m","output":"o"})", "Ombrix v2.2 Quantization", "Quantizing model to F16 format",
         "Quantization completed"},
        {{"deploy", "--platform", "vast", "--model", "m"}, "/deploy", R"({"model":"m","platform":"vast"})",
         "Ombrix v2.2 Deployment", "Deploying model to vast", "Deployment initiated"},
    };
    // Any 2xx JSON reply is printed whole after the done line. Only its first line gets the
    // two-space prefix; inner lines keep dump(2)'s own indentation.
    const json reply = {{"job", "j-1"}, {"state", {"queued"}}};
    for (const Case& c : cases) {
        ombrix.route("POST", c.path, Reply(200, reply.dump()));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, 0) << c.args.front();
        EXPECT_EQ(r.out, header(c.title) + info(c.info_line) + ok(c.done) + "  " + pretty(reply) + "\n");
        EXPECT_EQ(calls_of(ombrix).back(), "POST " + c.path);
        EXPECT_EQ(ombrix.requests().back().body, c.body);
    }
}

// An operation the service refuses (a status outside 2xx) is reported failed, with the reply.
// A failed operation prints its report line and ends the command with an error, so a script can tell.
TEST_F(OmbrixReport, ModelOperationsReportRefusalsAndFailures) {
    // A 500 reply fails the command with code 1, and its JSON body is still printed after the
    // report line.
    ombrix.route("POST", "/inference/start", Reply(500, R"({"error":"no gpu"})"));
    // A 200 reply whose body is not JSON also fails, reported as a decoding error. Standard error
    // adds the parser's message beneath it.
    ombrix.route("POST", "/quantize", Reply(200, "queued"));
    // A number too large for a double makes the body fail to decode, the same as plain text.
    ombrix.route("POST", "/deploy", Reply(200, R"({"replicas":1e400})"));
    RunResult r = run({"inference"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, header("Ombrix v2.2 Inference") + info("Starting inference with config: {}") +
                         err("Inference start failed: HTTP status 500") + "  {\n  \"error\": \"no gpu\"\n}\n\n");
    EXPECT_EQ(r.err, error_report("ombrix inference failed", "HTTP status 500"));
    r = run({"quantize", "--model", "m", "--format", "f"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, header("Ombrix v2.2 Quantization") + info("Quantizing model to f format") +
                         err("Quantization failed: error decoding response body") + "\n");
    EXPECT_EQ(r.err, error_report_chain("ombrix quantize failed",
                                        {"error decoding response body",
                                         "parse error at line 1, column 1: syntax error while parsing value - invalid "
                                         "literal; last read: 'q'"}));
    r = run({"deploy", "--model", "m", "--platform", "p"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, header("Ombrix v2.2 Deployment") + info("Deploying model to p") +
                         err("Deployment failed: error decoding response body") + "\n");

    // A connection failure while down gives code 1 as well, with the refused request described on
    // standard error.
    go_down();
    r = run({"evaluate", "--dataset", "d"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, header("Ombrix v2.2 Evaluation") + info("Evaluating model on dataset: d") +
                         err("Evaluation failed: " + sending_failed("evaluate")) + "\n");
    EXPECT_TRUE(is_refused_request_report(r.err, "ombrix evaluate failed", sending_failed("evaluate"), closed.port()));
}

// The container controls reach the remote service controls with the word "ombrix": one `ssh` run
// on the edge host each, whose failure is the command's.
TEST_F(OmbrixReport, ContainerControlsRunTheRemoteControlsForTheInferenceService) {
    // The fake ssh stands in for the real one, and bin.args("ssh") gives the argument list of each
    // run in order.
    FakeBin bin;
    bin.add("ssh");
    config.deploy.ssh_key = "/keys/edge";
    // The fake's directory comes first on PATH, so it is found before any installed ssh.
    const std::map<std::string, std::string> env{{"PATH", bin.dir() + ":/usr/bin:/bin"}};
    // The remote command line every control runs on the edge host, followed by its compose words.
    const std::string prefix = "cd /root/vorq-2.9.6/docker && docker compose -f docker-compose.v3-mainnet.yml ";
    struct Case {
        std::string word, out, line;
        bool terminal;
    };
    const Case cases[] = {
        {"start", info("Starting Ombrix v2.2 inference service...") + header("Starting ombrix"),
         "up -d ombrix-inference", false},
        {"stop", info("Stopping Ombrix inference service...") + header("Stopping ombrix"), "stop ombrix-inference",
         false},
        {"restart", info("Restarting Ombrix inference service...") + header("Restarting ombrix"),
         "restart ombrix-inference", false},
        {"logs", info("Tailing Ombrix inference logs...") + info("Tailing logs for ombrix (Ctrl+C to stop)"),
         "logs -f --tail=50 ombrix-inference", true},
    };
    std::vector<std::vector<std::string>> expected;
    for (const Case& c : cases) {
        const RunResult r = run_with(config, {"ombrix", c.word}, env);
        EXPECT_EQ(r.code, 0) << c.word << r.err;
        EXPECT_EQ(r.out, c.out);
        // Only log tailing asks ssh for a terminal with "-t".
        if (c.terminal) {
            expected.push_back({"-i", "/keys/edge", "-t", "root@127.0.0.1", prefix + c.line});
        } else {
            expected.push_back({"-i", "/keys/edge", "root@127.0.0.1", prefix + c.line});
        }
    }
    EXPECT_EQ(bin.args("ssh"), expected);

    // With ssh exiting 1, the command fails with code 1 and names the remote target and its
    // status. The service itself gets no request.
    bin.add("ssh", 1);
    const RunResult r = run_with(config, {"ombrix", "start"}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: remote command on root@127.0.0.1 failed (exit status 1)\n");
    EXPECT_TRUE(ombrix.requests().empty());
}

TEST_F(OmbrixReport, TypedTextAndServiceTextAreCleanedForTheTerminal) {
    ombrix.route("POST", "/evaluate", Reply(200, R"({"note":"\u009b31m"})"));
    const RunResult r = run({"evaluate", "--dataset", "d\x1b[2J", "--metrics", "a\tb"});
    EXPECT_EQ(r.out, header("Ombrix v2.2 Evaluation") + info("Evaluating model on dataset: d\uFFFD[2J") +
                         ok("Evaluation completed") + "  {\n  \"note\": \"\\u009b31m\"\n}\n\n");
    EXPECT_EQ(ombrix.requests().back().body, R"({"dataset":"d\u001b[2J","metrics":"a\tb"})");
}

TEST_F(OmbrixReport, AProbeThatCannotBeMadeIsNamed) {
    // An empty libcurl.so.4 found first through LD_LIBRARY_PATH cannot be loaded. status still
    // exits 0 and names the file and the loader's reason.
    const TempDir libraries;
    const auto broken = libraries.write("libcurl.so.4", "");
    const RunResult r = run_with_input(config, {"ombrix", "status"}, std::nullopt, {{"LD_LIBRARY_PATH", libraries.str()}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Ombrix v2.2 \u2014 Inference Service") +
                         err("Ombrix inference at " + url() + " cannot be probed: cannot load libcurl: " +
                             broken.string() + ": file too short") +
                         "\n");
}

}  // namespace
}  // namespace vorq::test
