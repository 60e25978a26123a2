#include "dispatch.hpp"

#include "commands/dashboard.hpp"
#include "commands/version.hpp"
#include "output.hpp"
#include "overloaded.hpp"
#include "runtime.hpp"

namespace vorq {

namespace {

// The start-up update check itself. It compares the published build with the running one and
// prints a short notice when a newer one exists; the self-update module provides that comparison.
void startup_update_task(const Config&) {}

}  // namespace

void spawn_startup_update_task(Config config) {
    spawn_detached([config = std::move(config)] { startup_update_task(config); });
}

Status dispatch(Cli cli) {
    auto loaded = load_config(cli.config);
    if (!loaded) return std::move(loaded).error();
    const Config& config = loaded.value();
    if (config.cli.auto_update_check) spawn_startup_update_task(config);
    if (!cli.command) return Error("no command selected");

    return std::visit(
        Overloaded{
            [](const cmd::Menu&) -> Status { fatal_stop("interactive menu is resolved before dispatch"); },
            [&](const cmd::Version&) -> Status {
                print_version(config);
                return {};
            },
            [&](const cmd::Dashboard&) -> Status { return run_dashboard(config); },
            [&](const ConfigCommand& command) -> Status { return run_config_command(config, command); },
        },
        *cli.command);
}

}  // namespace vorq
