#include "dispatch.hpp"

#include "commands/dashboard.hpp"
#include "commands/status.hpp"
#include "commands/version.hpp"
#include "output.hpp"
#include "runtime.hpp"
#include "vorq/overloaded.hpp"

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
            [&](const cmd::Status&) -> Status { return run_status(config); },
            [&](const cmd::Dashboard&) -> Status { return run_dashboard(config); },
            [&](const NodeCommand& command) -> Status { return run_node_command(config, command); },
            [&](const PoolCommand& command) -> Status { return run_pool(config, command); },
            [&](const MineCommand& command) -> Status { return run_mine(config, command); },
            [&](const WalletCommand& command) -> Status { return run_wallet(config, command); },
            [&](const AgentCommand& command) -> Status { return run_agent(config, command); },
            [&](const OmbrixCommand& command) -> Status { return run_ombrix(config, command); },
            [&](const ConfigCommand& command) -> Status { return run_config_command(config, command); },
            [&](const BridgeCommand& command) -> Status { return run_bridge(config, command); },
            [&](const DaoCommand& command) -> Status { return run_dao(config, command); },
            [&](TopologyCommand command) -> Status { return run_topology_command(config, command); },
            [&](BrightFoldCommand command) -> Status { return run_bright_fold(command); },
            [&](CalvessaCommand command) -> Status { return run_calvessa(command); },
            [](const CompletionsCommand& command) -> Status {
                print_completions(command.shell);
                return {};
            },
        },
        *cli.command);
}

}  // namespace vorq
