// Control of the stack's services on the edge host: start, stop, restart and follow the logs of the
// compose services that a service word names ("all", "node", "agent", "ombrix", ...). Each runs one
// `docker compose` line on the edge host over `ssh` with the operator's key and user, and returns
// nothing, or the error that ended it (an unknown service word, `ssh` that cannot be started).
#pragma once

#include <string_view>

#include "config/config.hpp"
#include "vorq/error.hpp"

namespace vorq {

Status start_service(const Config& config, std::string_view word);
Status stop_service(const Config& config, std::string_view word);
Status restart_service(const Config& config, std::string_view word);
Status tail_service_logs(const Config& config, std::string_view word);

}  // namespace vorq
