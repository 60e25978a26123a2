// The agent client against a fake service on 127.0.0.1: URL rule, JSON replies of any status,
// health, chat reply texts, and the exact errors of send and decode failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_http.hpp"
#include "rpc/agent_rpc.hpp"

namespace vorq {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeHttpServer;
using Reply = FakeHttpServer::Reply;

std::string url_of(const test::ClosedLoopbackPort& port) {
    return "http://127.0.0.1:" + std::to_string(port.port());
}

// The health probe's answer; a probe that could not be made at all (no usable libcurl) fails the test.
bool answer(const Result<bool>& probe) {
    EXPECT_TRUE(probe.ok()) << probe.error().message();
    return probe.ok() && *probe;
}

TEST(AgentRpcUrl, TrailingSlashesOfTheBaseGo) {
    EXPECT_EQ(agent_rpc::service_url("http://127.0.0.1:8002/", "status"), "http://127.0.0.1:8002/status");
    EXPECT_EQ(agent_rpc::service_url("http://127.0.0.1:8002//", "health"), "http://127.0.0.1:8002/health");
    EXPECT_EQ(agent_rpc::service_url("http://127.0.0.1:8081/api/dao", "proposals?status=active"),
              "http://127.0.0.1:8081/api/dao/proposals?status=active");
    EXPECT_EQ(agent_rpc::service_url("///", "x"), "/x");
    EXPECT_EQ(agent_rpc::service_url("http://h/a//b", "c"), "http://h/a//b/c");
}

// The fake server records the target each call really sent, so this shows the joined URL on the
// wire. A base ending in "/" or "//" still reaches "/status" or "/health", and the query stays in
// the target.
TEST(AgentRpcUrl, RequestsGoWhereTheRuleSays) {
    FakeHttpServer server;
    server.route("GET", "/status", Reply(200, R"({"ok":true})"));
    server.route("GET", "/health", Reply(200));
    server.route("GET", "/api/dao/proposals", Reply(200, "[]"));

    EXPECT_TRUE(agent_rpc::get_json(server.base_url() + "/", "status").ok());
    EXPECT_TRUE(answer(agent_rpc::health(server.base_url() + "//")));
    EXPECT_TRUE(agent_rpc::get_json(server.base_url() + "/api/dao", "proposals?status=active").ok());

    // Each of the three calls above is one GET, recorded in call order.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/status");
    EXPECT_EQ(seen[1].target, "/health");
    EXPECT_EQ(seen[2].target, "/api/dao/proposals?status=active");
    for (const auto& request : seen) EXPECT_EQ(request.method, "GET");
}

// Only the status decides: 200 through 299 count as healthy. The body "not json" shows that a
// health probe never parses the reply.
TEST(AgentRpcHealth, TrueOnlyFor2xxInTime) {
    struct Case {
        int status;
        bool healthy;
    };
    for (const Case c : {Case{200, true}, Case{204, true}, Case{299, true}, Case{302, false}, Case{404, false},
                         Case{500, false}, Case{503, false}}) {
        FakeHttpServer server;
        server.route("GET", "/health", Reply(c.status, "not json"));
        EXPECT_EQ(answer(agent_rpc::health(server.base_url())), c.healthy) << c.status;
    }
}

// Every kind of failure comes back as an ok result holding false, never as an error. answer()
// fails the test if the probe result is not ok.
TEST(AgentRpcHealth, FalseForEveryFailure) {
    FakeHttpServer unrouted;  // answers 404
    EXPECT_FALSE(answer(agent_rpc::health(unrouted.base_url())));

    const test::ClosedLoopbackPort closed;
    EXPECT_FALSE(answer(agent_rpc::health(url_of(closed))));

    // The reply waits 10s while the limit is 150ms. The elapsed time staying under 3s shows that
    // the limit cuts the wait short rather than sitting out the delay.
    FakeHttpServer slow;
    slow.route("GET", "/health", Reply(200).with_delay(10s));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(answer(agent_rpc::health(slow.base_url(), 150ms)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    // None of these bases yields a usable http URL. "///" becomes "/health" under the join rule.
    for (const char* base : {"", "not a url", "ftp://127.0.0.1:1", "///"}) {
        EXPECT_FALSE(answer(agent_rpc::health(base))) << base;
    }
}

// get_json parses the body whatever the status, so 500 and 404 bodies are values, not errors. The
// status is only reachable through get_json_reply.
TEST(AgentRpcGetJson, BodyIsTheValueWhateverTheStatus) {
    FakeHttpServer server;
    server.route("GET", "/ok", Reply(200, R"({"height": 12, "name": "core"})"));
    server.route("GET", "/err", Reply(500, R"({"error":"x"})"));
    server.route("GET", "/list", Reply(404, "[1, 2.5, null]"));

    auto ok = agent_rpc::get_json(server.base_url(), "ok");
    ASSERT_TRUE(ok.ok()) << ok.error().message();
    EXPECT_EQ(*ok, json({{"height", 12}, {"name", "core"}}));

    auto err = agent_rpc::get_json(server.base_url(), "err");
    ASSERT_TRUE(err.ok());
    EXPECT_EQ(*err, json({{"error", "x"}}));

    auto list = agent_rpc::get_json(server.base_url(), "list");
    ASSERT_TRUE(list.ok());
    // dump() is compact, so "[1, 2.5, null]" comes back as "[1,2.5,null]".
    EXPECT_EQ(list->dump(), "[1,2.5,null]");

    auto reply = agent_rpc::get_json_reply(server.base_url(), "err");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, 500);
}

// Nesting depth sets a limit: 128 nested arrays parse, while 129 fail like any other undecodable
// body.
TEST(AgentRpcGetJson, BodyThatIsNotJsonIsADecodeError) {
    FakeHttpServer server;
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    const std::string deep_enough = std::string(128, '[') + std::string(128, ']');
    server.route("GET", "/empty", Reply(200, ""));
    server.route("GET", "/text", Reply(200, "<html>oops</html>", "text/html"));
    server.route("GET", "/cut", Reply(200, R"({"a":)"));
    server.route("GET", "/deep", Reply(200, deep));
    server.route("GET", "/deep-enough", Reply(200, deep_enough));
    // Empty, HTML, cut-off and too-deep bodies all give the same message, each with exactly one
    // cause.
    for (const char* path : {"empty", "text", "cut", "deep"}) {
        const auto value = agent_rpc::get_json(server.base_url(), path);
        ASSERT_FALSE(value.ok()) << path;
        EXPECT_EQ(value.error().message(), "error decoding response body") << path;
        EXPECT_EQ(value.error().causes().size(), 1u) << path;
    }
    EXPECT_TRUE(agent_rpc::get_json(server.base_url(), "deep-enough").ok());
}

TEST(AgentRpcGetJson, SendFailures) {
    const test::ClosedLoopbackPort closed;
    const auto refused = agent_rpc::get_json(url_of(closed) + "/", "status");
    ASSERT_FALSE(refused.ok());
    // The message names the full joined URL. Here url_of(closed) + "/" plus "status" gives
    // ".../status" with a single slash.
    EXPECT_EQ(refused.error().message(), "error sending request for url (" + url_of(closed) + "/status)");
    EXPECT_EQ(refused.error().causes().size(), 1u);

    FakeHttpServer slow;
    slow.route("GET", "/status", Reply(200, "{}").with_delay(10s));
    // A timeout is worded like a refused connection: both are errors in sending the request.
    const auto late = agent_rpc::get_json(slow.base_url(), "status", 150ms);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message(), "error sending request for url (" + slow.base_url() + "/status)");

    const auto unusable = agent_rpc::get_json("127.0.0.1:8002", "status");
    ASSERT_FALSE(unusable.ok());
    // A base without a scheme fails before sending. rfind at position 0 tests that the message
    // begins with "builder error".
    EXPECT_EQ(unusable.error().message().rfind("builder error", 0), 0u) << unusable.error().message();
}

// post_json_reply sends compact JSON with the keys sorted at every level. zeta, alpha and text go
// out as alpha, text, zeta, and the inner b, a become a, b. The é is sent as raw UTF-8 and the
// quotes are escaped. The body goes out as application/json, and both the status and the parsed
// reply are returned.
TEST(AgentRpcPostJson, SendsCompactSortedJson) {
    FakeHttpServer server;
    server.route("POST", "/memory/flush", Reply(202, R"({"flushed":3})"));
    const json body = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"text", "h\u00e9 \"q\""}};
    const auto reply = agent_rpc::post_json_reply(server.base_url(), "memory/flush", body);
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply->status, 202);
    EXPECT_EQ(*reply->value, json({{"flushed", 3}}));

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/memory/flush");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].body, "{\"alpha\":{\"a\":null,\"b\":true},\"text\":\"h\u00e9 \\\"q\\\"\",\"zeta\":1}");
}

// The 0xE9 byte alone is not valid UTF-8. The request still goes out with U+FFFD (EF BF BD) in its
// place instead of the call failing.
TEST(AgentRpcPostJson, InvalidUtf8IsReplacedNotThrown) {
    FakeHttpServer server;
    server.route("POST", "/chat", Reply(200, R"({"response":"ok"})"));
    const auto text = agent_rpc::chat(server.base_url(), "caf\xe9");
    ASSERT_TRUE(text.ok()) << text.error().message();
    EXPECT_EQ(server.requests().at(0).body, "{\"message\":\"caf\xef\xbf\xbd\"}");
}

// The time limit is per call. A 300ms delay fails under 100ms and succeeds under 5s.
TEST(AgentRpcPostJson, TimeLimitIsTheCallers) {
    FakeHttpServer server;
    server.route("POST", "/job", Reply(200, R"({"done":true})").with_delay(300ms));
    const auto late = agent_rpc::post_json(server.base_url(), "job", json::object(), 100ms);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message(), "error sending request for url (" + server.base_url() + "/job)");
    const auto in_time = agent_rpc::post_json(server.base_url(), "job", json::object(), 5s);
    ASSERT_TRUE(in_time.ok()) << in_time.error().message();
    EXPECT_EQ(*in_time, json({{"done", true}}));
}

// From these cases: a string "response" is taken over "text", and a key whose value is not a
// string is passed over. A body that is not an object, or that has none of the keys, gives "(no
// response)". The status is not checked, so a 400 with a string "message" yields that message.
TEST(AgentRpcChat, ReplyText) {
    struct Case {
        int status;
        std::string reply;
        std::string text;
    };
    const Case cases[] = {
        {200, R"({"response": 5, "message": "hello"})", "hello"},
        {200, R"({"text": "t", "response": "r"})", "r"},
        {200, R"({"response": null, "message": {"m": 1}, "text": "t"})", "t"},
        {200, R"({"reply": "x"})", "(no response)"},
        {200, R"(["response"])", "(no response)"},
        {200, R"("hello")", "(no response)"},
        {500, R"({"error":"x"})", "(no response)"},
        {400, R"({"error":"bad","message":"message is required"})", "message is required"},
    };
    // A fresh server per case keeps requests() down to this call alone. The body is always
    // {"message":"hi there"}, and the base's trailing slash is dropped.
    for (const Case& c : cases) {
        FakeHttpServer server;
        server.route("POST", "/chat", Reply(c.status, c.reply));
        const auto text = agent_rpc::chat(server.base_url() + "/", "hi there");
        ASSERT_TRUE(text.ok()) << c.reply << ": " << text.error().message();
        EXPECT_EQ(*text, c.text) << c.reply;
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].body, R"({"message":"hi there"})");
    }
}

// A decode failure comes back as the error itself, not as "(no response)".
TEST(AgentRpcChat, ErrorsPassThrough) {
    FakeHttpServer server;
    server.route("POST", "/chat", Reply(200, ""));
    const auto text = agent_rpc::chat(server.base_url(), "hi");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), "error decoding response body");
}

}  // namespace
}  // namespace vorq
