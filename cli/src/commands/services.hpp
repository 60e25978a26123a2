// The top-level commands `start`, `stop`, `restart` and `logs`: each takes one optional service
// word (SERVICE; "all" by default, "node" for `logs`) and runs the matching remote service control
// of ops/service_control.hpp on the edge host.
#pragma once

#include <string>

#include "grammar.hpp"

namespace vorq {

struct StartCommand {
    std::string service;
};
struct StopCommand {
    std::string service;
};
struct RestartCommand {
    std::string service;
};
struct LogsCommand {
    std::string service;
};

// The optional SERVICE positional with its default: "all" for start, stop and restart.
void add_service_all_argument(CLI::App& command);
// The same with the default "node", for logs.
void add_service_node_argument(CLI::App& command);

// The SERVICE word given, or its default.
std::string service_word_from_matches(const CLI::App& command);

}  // namespace vorq
