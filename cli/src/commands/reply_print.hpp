// Report pieces shared by the agent and inference gateways: a service reply shown whole, and the
// judgement of an action's reply status.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vorq {

// The reply as indented JSON (two blanks per level, keys in ascending order) from the first
// column, then a line feed; control characters inside strings are written as escapes.
void print_pretty_reply(const nlohmann::json& reply);

// True for a status in 200-299: the service did what an action asked.
bool status_is_success(int status);

// How a failure line names a refused action's status: "HTTP status 500".
std::string refused_status_text(int status);

}  // namespace vorq
