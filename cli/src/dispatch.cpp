/*
 * Runs one parsed command line. It loads the settings, may start the background update check, and
 * then hands the command variant to exactly one handler through std::visit over an Overloaded set
 * of lambdas. The handler's Status is returned as is. Most handlers get, by reference, the one
 * Config loaded here; onboarding, compose, completions and a few others run without it.
 */
#include "dispatch.hpp"

#include "commands/dashboard.hpp"
#include "commands/doctor.hpp"
#include "commands/explorer.hpp"
#include "commands/monitor.hpp"
#include "commands/status.hpp"
#include "commands/update.hpp"
#include "commands/version.hpp"
#include "menu/onboard.hpp"
#include "ops/service_control.hpp"
#include "ops/self_update.hpp"
#include "output.hpp"
#include "runtime.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {

namespace {

// The start-up update check: compares the published build with the running one and prints a
// short notice when they differ. Its result is dropped without a word.
void startup_update_task(const Config& config) {
    (void)run_update(config, UpdateFlags{.check = true, .yes = false, .background = true});
}

}  // namespace

void spawn_startup_update_task(Config config) {
    // The lambda owns the moved-in copy, so the detached task keeps its settings after dispatch
    // returns and `loaded` is gone.
    spawn_detached([config = std::move(config)] { startup_update_task(config); });
}

Status dispatch(Cli cli) {
    auto loaded = load_config(cli.config);
    // The loader's error goes back unchanged, before the update check or any handler runs.
    if (!loaded) return std::move(loaded).error();
    const Config& config = loaded.value();
    // The check starts before the command is looked at, so it runs for every dispatched command,
    // even one that then fails; it works on its own copy of the settings.
    if (config.cli.auto_update_check) spawn_startup_update_task(config);
    // run_main sends a Cli without a command to the menu loop instead; here it becomes a plain
    // error rather than a dereference of an empty optional.
    if (!cli.command) return Error("no command selected");

    // Overloaded merges the lambdas into one visitor, and an alternative of the command variant
    // with no matching lambda fails to compile. The Menu lambda calls fatal_stop because run_main
    // sends cmd::Menu to run_menu_loop, so it never reaches this point.
    return std::visit(
        Overloaded{
            [](const cmd::Menu&) -> Status { fatal_stop("interactive menu is resolved before dispatch"); },
            [&](const cmd::Version&) -> Status {
                print_version(config);
                // An empty Status is success.
                return {};
            },
            [&](const UpdateCommand& command) -> Status { return run_update_command(config, command); },
            [](const cmd::Onboard&) -> Status { return run_onboard(); },
            [&](const StartCommand& command) -> Status { return start_service(config, command.service); },
            [&](const StopCommand& command) -> Status { return stop_service(config, command.service); },
            [&](const RestartCommand& command) -> Status { return restart_service(config, command.service); },
            [&](const LogsCommand& command) -> Status { return tail_service_logs(config, command.service); },
            [&](const DeployCommand& command) -> Status { return run_deploy(config, command); },
            [&](const cmd::Status&) -> Status { return run_status(config); },
            [&](const cmd::Doctor&) -> Status { return run_doctor(config); },
            [&](const cmd::Dashboard&) -> Status { return run_dashboard(config); },
            [&](const ComposeCommand& command) -> Status { return run_compose(command); },
            [&](const NodeCommand& command) -> Status { return run_node_command(config, command); },
            [&](const PoolCommand& command) -> Status { return run_pool(config, command); },
            [&](const MineCommand& command) -> Status { return run_mine(config, command); },
            [&](const WalletCommand& command) -> Status { return run_wallet(config, command); },
            [&](const AgentCommand& command) -> Status { return run_agent(config, command); },
            [&](const OmbrixCommand& command) -> Status { return run_ombrix(config, command); },
            [&](const ConfigCommand& command) -> Status { return run_config_command(config, command); },
            [&](const BridgeCommand& command) -> Status { return run_bridge(config, command); },
            [&](const DaoCommand& command) -> Status { return run_dao(config, command); },
            [&](const cmd::Explorer&) -> Status { return run_explorer(config); },
            [&](const cmd::Monitor&) -> Status { return run_monitor(config); },
            [&](const FluxenCommand& command) -> Status { return run_fluxen(config, command); },
            [&](const QelmCommand& command) -> Status { return run_qelm(config, command); },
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
