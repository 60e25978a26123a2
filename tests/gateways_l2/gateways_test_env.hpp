// Shared pieces of the bridge, DAO and layer-fund tests: settings that point every host at loopback
// (refusing ports unless a test points the bridge or the DAO at a fake), a run of the real binary
// with them in a fresh HOME, standard output captured around an in-process handler, and the plain
// (colourless) report lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "fake_http.hpp"
#include "helpers.hpp"
#include "loopback_settings.hpp"
#include "process.hpp"
#include "vorq/error.hpp"

namespace vorq::test {



inline std::string loopback_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// The targets (path and query, as sent) of every request `server` received, in order.
inline std::vector<std::string> targets_of(const FakeHttpServer& server) {
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) targets.push_back(request.method + " " + request.target);
    return targets;
}

// What an in-process handler printed on standard output, and its result.
struct Captured {
    Status status;
    std::string out;
};

inline Captured capture(const std::function<Status()>& handler) {
    testing::internal::CaptureStdout();
    Status status = handler();
    return {std::move(status), testing::internal::GetCapturedStdout()};
}

}  // namespace vorq::test
