// Shared pieces of the qelm and fluxen tests: settings whose agent service is a fake on 127.0.0.1
// (every other host a refusing loopback port), a run of the real binary with them in a fresh HOME,
// and the plain (colourless) report pieces.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "fake_http.hpp"
#include "helpers.hpp"
#include "loopback_settings.hpp"
#include "process.hpp"

namespace vorq::test {

// Every host 127.0.0.1 on a refusing port, no update check, the agent service at `agent_url`.
inline Config market_config(const std::string& agent_url, std::uint16_t closed) {
    Config config = loopback_config(closed);
    config.agent.url = agent_url;
    return config;
}


// A reply shown whole: indented JSON from the first column and a line feed.
inline std::string dump(const nlohmann::json& value) { return value.dump(2) + "\n"; }

// The lines of a service that does not answer, and of a reply body that is not JSON.
inline std::string send_failure(const std::string& url) { return "error sending request for url (" + url + ")"; }
inline const std::string k_decode_failure = "error decoding response body";

// A fake agent service and settings that point at it.
class MarketFixture : public ::testing::Test {
protected:
    ClosedLoopbackPort closed;
    FakeHttpServer agent;
    Config config = market_config(agent.base_url(), closed.port());

    RunResult run(std::vector<std::string> args) { return run_with(config, std::move(args)); }
    std::string refused_url() const { return "http://127.0.0.1:" + std::to_string(closed.port()); }
};

}  // namespace vorq::test
