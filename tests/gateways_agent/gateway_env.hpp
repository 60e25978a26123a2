// Shared pieces of the agent and inference gateway tests: settings that point every host at
// loopback with the agent and the inference service on fakes (or on a refusing port), a run of the
// real binary with them in a fresh HOME, the plain forms of the report lines, and in-process runs
// of a handler with standard input from a text and standard output captured.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "fake_http.hpp"
#include "helpers.hpp"
#include "loopback_settings.hpp"
#include "process.hpp"

namespace vorq::test {

// Every host 127.0.0.1 and every port `closed`, no VPN addresses, no update check; the agent at
// `agent_port` and the inference service at `ombrix_port`.
inline Config gateway_config(std::uint16_t closed, std::uint16_t agent_port, std::uint16_t ombrix_port) {
    Config config = loopback_config(closed);
    config.agent.url = "http://127.0.0.1:" + std::to_string(agent_port);
    config.ombrix->port = ombrix_port;
    return config;
}


// The reply as the gateways show it whole: indented JSON from the first column and a line feed.
inline std::string pretty(const nlohmann::json& value) { return value.dump(2) + "\n"; }

// The methods and paths of the requests a fake received, as "GET /status".
inline std::vector<std::string> calls_of(const FakeHttpServer& server) {
    std::vector<std::string> calls;
    for (const auto& request : server.requests()) calls.push_back(request.method + " " + request.target);
    return calls;
}

// Standard input of this process read from `input` while alive (a pipe, written whole and closed
// at once, so the reader meets the end of input after it); the old standard input comes back after.
class StdinFromText {
public:
    explicit StdinFromText(const std::string& input) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        if (input.size() > 60000) throw std::runtime_error("input too large for one pipe buffer");
        if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            throw std::runtime_error("write failed");
        ::close(fds[1]);
        m_saved = ::dup(STDIN_FILENO);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
    }
    ~StdinFromText() {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }
    StdinFromText(const StdinFromText&) = delete;
    StdinFromText& operator=(const StdinFromText&) = delete;

private:
    int m_saved = -1;
};

// Runs `body` in this process with standard input from `input`; gives what it wrote to standard
// output.
template <class Body>
std::string captured(const std::string& input, Body body) {
    StdinFromText stdin_text(input);
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

}  // namespace vorq::test
