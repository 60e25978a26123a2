// This build carries no remote control of the edge host's services: every control ends with an
// error that says so and names what was asked, and starts nothing.
#include "ops/service_control.hpp"

#include <string>

#include <fmt/format.h>

namespace vorq {
namespace {

constexpr std::string_view k_not_available = "remote service control is not available in this build";

Error not_available(std::string_view action, std::string_view word) {
    return Error(fmt::format("cannot {} service '{}': {}", action, word, k_not_available));
}

}  // namespace

Status start_service(const Config&, std::string_view word) { return not_available("start", word); }
Status stop_service(const Config&, std::string_view word) { return not_available("stop", word); }
Status restart_service(const Config&, std::string_view word) { return not_available("restart", word); }
Status tail_service_logs(const Config&, std::string_view word) { return not_available("follow the logs of", word); }

}  // namespace vorq
