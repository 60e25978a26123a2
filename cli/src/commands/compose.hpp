// The `compose` command group: drives the local container stack with `docker compose` and the
// compose file V3/docker/docker-compose.yml relative to the working directory: `up` with a profile,
// `down`, `ps`, `logs` of one service, `restart`, and `doctor` (the local Docker check). Every
// subcommand starts with the header "Docker Compose"; `docker` gets an argument list (typed profile
// and service names are single arguments) and is waited for.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

namespace compose_command {
struct Up {
    std::string profile;
    bool build = false;
};
struct Down {
    bool volumes = false;
};
struct Ps {};
struct Logs {
    std::string service;
    std::uint32_t tail = 100;
};
struct Restart {
    std::string service;
};
struct Doctor {};
}  // namespace compose_command

using ComposeCommand = std::variant<compose_command::Up, compose_command::Down, compose_command::Ps,
                                    compose_command::Logs, compose_command::Restart, compose_command::Doctor>;

// Adds up, down, ps, logs, restart and doctor to the `compose` command.
void add_compose_commands(CLI::App& compose);

// The parsed `compose` group, or a reading error in the parser's form.
ReadResult<ComposeCommand> compose_command_from_matches(const CLI::App& compose);

// Runs one `compose` subcommand. Errors: `docker` that cannot be started ("Failed to run docker
// compose up", ... with the operating system's reason), `docker` that ends with a failure status
// other than the operator's Ctrl+C ("Failed to start stack", "Failed to stop stack", "Failed to
// list services", "Failed to follow logs", "Failed to restart services", with how it ended), and
// for `doctor` "Docker doctor found {n} problem(s)" after its report.
Status run_compose(const ComposeCommand& command);

}  // namespace vorq
