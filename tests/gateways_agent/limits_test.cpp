// The time limits of the agent and inference gateways, given small to the handlers in this process
// against a fake that answers late: each call ends at its own limit and is reported like any other
// failed call.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/agent.hpp"
#include "commands/ombrix.hpp"
#include "gateway_env.hpp"

namespace vorq::test {
namespace {

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

constexpr auto k_late = 5s;       // how late the fake answers
constexpr auto k_limit = 300ms;   // the limit under test
constexpr auto k_at_most = 3s;    // a run that waited for the fake took longer than this

class GatewayLimits : public ::testing::Test {
protected:
    ClosedLoopbackPort closed;
    FakeHttpServer service;
    Config config = gateway_config(closed.port(), service.port(), service.port());

    // Runs `body` with standard input from `input`; its output, and a failure when it took too long.
    template <class Body>
    std::string timed(const std::string& input, Body body) {
        const auto started = std::chrono::steady_clock::now();
        std::string out = captured(input, body);
        EXPECT_LT(std::chrono::steady_clock::now() - started, k_at_most) << out;
        return out;
    }
    std::string late(std::string_view path) const {
        return "error sending request for url (" + service.base_url() + "/" + std::string(path) + ")";
    }
};

// Only the limit that belongs to the call is small; the other two stay at their defaults, so a
// call that used the wrong one would wait for the fake.
TEST_F(GatewayLimits, EachAgentCallEndsAtItsOwnLimit) {
    AgentLimits health_only;
    health_only.health = k_limit;
    AgentLimits read_only;
    read_only.read = k_limit;
    AgentLimits write_only;
    write_only.write = k_limit;

    service.route("GET", "/health", Reply(200).with_delay(k_late));
    std::string out = timed("", [&] { EXPECT_TRUE(run_agent(config, agent_command::Status{}, health_only).ok()); });
    EXPECT_EQ(out, header("Ombrasel \u2014 AI Native Agent") + err("Agent unreachable at " + config.agent.url) +
                       info("Start with: vorq agent start") + "\n");

    service.route("GET", "/health", Reply(200));
    service.route("GET", "/status", Reply(200, R"({"sessions":1})").with_delay(k_late));
    out = timed("", [&] { EXPECT_TRUE(run_agent(config, agent_command::Status{}, read_only).ok()); });
    EXPECT_EQ(out, header("Ombrasel \u2014 AI Native Agent") + ok("Agent online at " + config.agent.url) + "\n");

    service.route("POST", "/chat", Reply(200, R"({"response":"r"})").with_delay(k_late));
    out = timed("", [&] { EXPECT_TRUE(run_agent(config, agent_command::Ask{"q"}, write_only).ok()); });
    EXPECT_EQ(out, header("Ombrasel") + err("Agent error: " + late("chat")) + "\n");

    out = timed("one\nexit\n", [&] { EXPECT_TRUE(run_agent(config, agent_command::Chat{}, write_only).ok()); });
    EXPECT_NE(out.find("  >   \u2717 Error: " + late("chat") + "\n\n  > \n"), std::string::npos) << out;

    service.route("POST", "/memory/flush", Reply(200, "{}").with_delay(k_late));
    out = timed("", [&] {
        EXPECT_FALSE(run_agent(config, agent_command::Memory{agent_memory_command::Flush{}}, write_only).ok());
    });
    EXPECT_EQ(out, warn("Flush failed: " + late("memory/flush")) + "\n");
}

TEST_F(GatewayLimits, EachInferenceCallEndsAtItsOwnLimit) {
    const std::string url = ombrix_base_url(config);
    OmbrixLimits read_only;
    read_only.read = k_limit;
    OmbrixLimits write_only;
    write_only.write = k_limit;

    service.route("GET", "/config", Reply(200, "{}").with_delay(k_late));
    std::string out = timed("", [&] { EXPECT_TRUE(run_ombrix(config, ombrix_command::Config{}, read_only).ok()); });
    EXPECT_TRUE(out.ends_with(kv("Max Context", "4096") + "\n")) << out;

    service.route("POST", "/inference/start", Reply(200, "{}").with_delay(k_late));
    out = timed("", [&] { EXPECT_FALSE(run_ombrix(config, ombrix_command::Inference{}, write_only).ok()); });
    EXPECT_EQ(out, header("Ombrix v2.2 Inference") + info("Starting inference with config: {}") +
                       err("Inference start failed: " + late("inference/start")) + "\n");

    service.route("GET", "/health", Reply(200));
    service.route("POST", "/v1/chat/completions", Reply(200, "{}").with_delay(k_late));
    out = timed("hi\n", [&] { EXPECT_TRUE(run_ombrix(config, ombrix_command::Chat{}, write_only).ok()); });
    EXPECT_NE(out.find("  ombrix>   \u2717 Error: " + late("v1/chat/completions") + "\n\n  ombrix> \n"),
              std::string::npos)
        << out;

    OmbrixLimits health_only;
    health_only.health = k_limit;
    service.route("GET", "/health", Reply(200).with_delay(k_late));
    out = timed("", [&] { EXPECT_TRUE(run_ombrix(config, ombrix_command::Chat{}, health_only).ok()); });
    EXPECT_EQ(out, err("Ombrix inference unreachable at " + url) + info("Start with: vorq ombrix start"));
}

}  // namespace
}  // namespace vorq::test
