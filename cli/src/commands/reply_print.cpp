/*
 * Prints a service reply as two-space indented JSON to standard output, and judges reply statuses:
 * 200 through 299 count as success.
 */
#include "commands/reply_print.hpp"

#include <fmt/format.h>

#include "output.hpp"
#include "terminal_text.hpp"

namespace vorq {

void print_pretty_reply(const nlohmann::json& reply) { write_stdout(terminal_json(reply, 2) + "\n"); }

bool status_is_success(int status) { return status >= 200 && status <= 299; }

std::string refused_status_text(int status) { return fmt::format("HTTP status {}", status); }

}  // namespace vorq
