// The inference client: its chat request and reply rule; the rest is the agent client's.
#include <gtest/gtest.h>

#include <string>

#include "fake_http.hpp"
#include "rpc/ombrix_rpc.hpp"

namespace vorq {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using Reply = FakeHttpServer::Reply;

// chat posts to v1/chat/completions, dropping the base's trailing slash. The body is compact with
// sorted keys and carries max_tokens 1024, the model name, temperature 0.7 and a single user
// message.
TEST(OmbrixRpcChat, RequestBody) {
    FakeHttpServer server;
    server.route("POST", "/v1/chat/completions", Reply(200, R"({"choices":[{"message":{"content":"c"}}]})"));
    const auto text = ombrix_rpc::chat(server.base_url() + "/", "hi");
    ASSERT_TRUE(text.ok()) << text.error().message();
    EXPECT_EQ(*text, "c");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1/chat/completions");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].body,
              R"({"max_tokens":1024,"messages":[{"content":"hi","role":"user"}],"model":"ombrix-v2.2","temperature":0.7})");
}

// The first choice's message content is used when it is a string. Otherwise the top-level
// "response", "text" or "message" string is taken. A choices value that is an object, or that
// holds no message object, adds nothing, and a non-object body gives "(no response)".
TEST(OmbrixRpcChat, ReplyText) {
    struct Case {
        std::string reply;
        std::string text;
    };
    const Case cases[] = {
        {R"({"choices": [{"message": {"content": "c"}}], "response": "r"})", "c"},
        {R"({"choices": [], "text": "t"})", "t"},
        {R"({"choices": [{"message": {"content": null}}], "response": "r"})", "r"},
        {R"({"choices": [{"message": "flat"}], "message": "m"})", "m"},
        {R"({"choices": {"0": {"message": {"content": "c"}}}})", "(no response)"},
        {R"({"choices": ["c"]})", "(no response)"},
        {R"([{"message": {"content": "c"}}])", "(no response)"},
        {R"({})", "(no response)"},
    };
    for (const Case& c : cases) {
        FakeHttpServer server;
        server.route("POST", "/v1/chat/completions", Reply(200, c.reply));
        const auto text = ombrix_rpc::chat(server.base_url(), "hi");
        ASSERT_TRUE(text.ok()) << c.reply << ": " << text.error().message();
        EXPECT_EQ(*text, c.text) << c.reply;
    }
}

// These calls use the shared rules. A 204 health answer is true even with a "//" base. A 503 body
// is still a value. A non-JSON chat body is a decode error.
TEST(OmbrixRpc, SharesTheAgentClientsRules) {
    FakeHttpServer server;
    server.route("GET", "/health", Reply(204));
    server.route("GET", "/v1/models", Reply(503, R"({"error":"loading"})"));
    server.route("POST", "/v1/chat/completions", Reply(200, "busy", "text/plain"));
    const auto healthy = ombrix_rpc::health(server.base_url() + "//");
    ASSERT_TRUE(healthy.ok()) << healthy.error().message();
    EXPECT_TRUE(*healthy);

    const auto models = ombrix_rpc::get_json(server.base_url(), "v1/models");
    ASSERT_TRUE(models.ok());
    EXPECT_EQ(models->dump(), R"({"error":"loading"})");

    const auto text = ombrix_rpc::chat(server.base_url(), "hi");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), "error decoding response body");
}

// The third argument is the time limit. A 300ms delay fails under 100ms and succeeds under 5s, and
// "response" gives the text because the reply has no choices.
TEST(OmbrixRpc, SlowWriteWithinItsLimit) {
    FakeHttpServer server;
    server.route("POST", "/v1/chat/completions", Reply(200, R"({"response":"late"})").with_delay(300ms));
    const auto late = ombrix_rpc::chat(server.base_url(), "hi", 100ms);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message(), "error sending request for url (" + server.base_url() + "/v1/chat/completions)");
    const auto in_time = ombrix_rpc::chat(server.base_url(), "hi", 5s);
    ASSERT_TRUE(in_time.ok()) << in_time.error().message();
    EXPECT_EQ(*in_time, "late");
}

}  // namespace
}  // namespace vorq
