/*
 * Declares, parses and runs the `deploy` group. Every subcommand except `website` carries a
 * --target word defaulting to "edge", which resolve_target_host turns into a host from the
 * configuration, and `server` also accepts --host to override it. `server` and `website` print a
 * header and run a local script. The remote subcommands go through run_remote_line or run_session,
 * which check the ssh destination built from deploy.ssh_user and the host before anything else
 * reaches the terminal.
 */
#include "commands/deploy.hpp"

#include <fmt/format.h>

#include "child_process.hpp"
#include "ops/service_control.hpp"
#include "output.hpp"
#include "probes.hpp"
#include "vorq/overloaded.hpp"

namespace vorq {
namespace {

// Shared help text for every --target option, including the one `server` declares itself.
constexpr std::string_view k_target_help = "Target host key: core | edge (default: edge)";

// Fixed remote command lines: no typed text is spliced into them, so the destination is the only
// part of each ssh call that varies.
constexpr std::string_view k_update_line =
    "cd /root/vorq-2.9.6/docker && docker compose -f docker-compose.v3-mainnet.yml pull && docker compose -f "
    "docker-compose.v3-mainnet.yml up -d";
constexpr std::string_view k_prune_line = "docker system prune -f";
constexpr std::string_view k_status_line = "docker ps --format 'table {{.Names}}\t{{.Status}}\t{{.Ports}}'";

// Registers a leaf subcommand with --target defaulting to "edge". `server` declares its option by
// hand because it also takes --host.
CLI::App* add_with_target(CLI::App& deploy, std::string_view word, std::string_view about) {
    CLI::App* command = add_leaf_command(deploy, word, about);
    add_text_option(*command, "target", k_target_help, "edge");
    return command;
}

// The fallback repeats the option's default, so an absent value still reads as "edge".
std::string target_of(const CLI::App& command) { return text_value(command, "target").value_or("edge"); }

// A fixed line on the host of `target`, after its header.
Status run_remote_line(const Config& config, std::string_view target, std::string_view title_format,
                       std::string_view line) {
    // The host and the key path are computed before the destination check; the key path is
    // expanded from deploy.ssh_key.
    const std::string host = resolve_target_host(config, target);
    const std::string key_path = expand_tilde(config.deploy.ssh_key);
    // Checked before the header, so a refused destination prints nothing.
    if (auto destination = ssh_destination(config.deploy.ssh_user, host); !destination) {
        return std::move(destination).error();
    }
    // title_format holds one {} for the host. fmt::runtime is needed because the format arrives at
    // run time, not as a compile-time literal.
    print_header(fmt::format(fmt::runtime(title_format), host));
    // The result of run_remote_command, including a failing remote status, is the subcommand's
    // result.
    return run_remote_command(host, key_path, config.deploy.ssh_user, line);
}

Status run_session(const Config& config, std::string_view target) {
    const std::string host = resolve_target_host(config, target);
    const std::string key_path = expand_tilde(config.deploy.ssh_key);
    auto destination = ssh_destination(config.deploy.ssh_user, host);
    if (!destination) return std::move(destination).error();
    print_info(fmt::format("Opening SSH session to {}", destination.value()));
    // ssh gets the terminal, the key through -i, and the checked destination as its last argument,
    // and run_child_on_terminal waits for it to end.
    const auto status = run_child_on_terminal(ChildCommand{"ssh", {"-i", key_path, destination.value()}, {}});
    if (!status) return status.error();
    // Counts as ssh's own failure when ssh ends by a signal or with the status held in
    // k_ssh_own_failure_status. Any other status belongs to the remote shell and is not an error.
    const bool own_failure = status->kind == ExitStatus::Kind::signalled || status->code == k_ssh_own_failure_status;
    // An ending that stopped_by_operator reports, such as the operator's Ctrl+C, is also success
    // even when ssh itself failed.
    if (!own_failure || status->stopped_by_operator()) return {};
    return ssh_outcome(destination.value(), status.value());
}

}  // namespace

void add_deploy_commands(CLI::App& deploy) {
    CLI::App* server = add_leaf_command(deploy, "server", "Deploy full stack to configured server");
    add_text_option(*server, "host", "", std::nullopt);
    add_text_option(*server, "target", k_target_help, "edge");
    add_leaf_command(deploy, "website", "Deploy website only");
    add_with_target(deploy, "update", "Pull latest images + recreate containers");
    add_with_target(deploy, "prune", "docker system prune -f on server");
    add_with_target(deploy, "ssh", "Open SSH session to server");
    add_with_target(deploy, "status", "Remote container health status");
}

ReadResult<DeployCommand> deploy_command_from_matches(const CLI::App& deploy) {
    const CLI::App* command = matched_subcommand(deploy);
    if (command == nullptr) return ReadError::missing_subcommand();
    const std::string& word = command->get_name();
    if (word == "server") {
        // host stays empty when --host was not given, and run_deploy then falls back to the
        // target.
        return DeployCommand{deploy_command::Server{text_value(*command, "host"), target_of(*command)}};
    }
    if (word == "website") return DeployCommand{deploy_command::Website{}};
    if (word == "update") return DeployCommand{deploy_command::Update{target_of(*command)}};
    if (word == "prune") return DeployCommand{deploy_command::Prune{target_of(*command)}};
    if (word == "ssh") return DeployCommand{deploy_command::Ssh{target_of(*command)}};
    if (word == "status") return DeployCommand{deploy_command::Status{target_of(*command)}};
    return ReadError::invalid_subcommand(word);
}

Status run_deploy(const Config& config, const DeployCommand& command) {
    return std::visit(
        Overloaded{
            [&](const deploy_command::Server& c) -> Status {
                // An explicit --host wins over the target. The chosen host appears only in the
                // header, because run_local_script is called with the script path alone.
                const std::string host = c.host ? *c.host : resolve_target_host(config, c.target);
                print_header(fmt::format("Deploying to {}", host));
                return run_local_script(k_server_deploy_script);
            },
            [&](const deploy_command::Website&) -> Status {
                print_header("Deploying Website");
                return run_local_script(k_website_deploy_script);
            },
            [&](const deploy_command::Update& c) {
                // The three remote branches differ only in their title format and their fixed
                // command line.
                return run_remote_line(config, c.target, "Update containers on {}", k_update_line);
            },
            [&](const deploy_command::Prune& c) {
                return run_remote_line(config, c.target, "docker system prune -f on {}", k_prune_line);
            },
            [&](const deploy_command::Ssh& c) { return run_session(config, c.target); },
            [&](const deploy_command::Status& c) {
                return run_remote_line(config, c.target, "Container Status on {}", k_status_line);
            },
        },
        command);
}

}  // namespace vorq
