/*
 * Runs the edge host's compose services over ssh: a service word is looked up in a fixed table of
 * compose names, the edge host comes from the topology, and one `docker compose` line is built
 * behind k_remote_compose_prefix. The four public controls each pass a Control record to
 * run_control. run_control resolves the word and the ssh destination before printing anything,
 * then announces and runs. The exit status of ssh is turned into a result by ssh_outcome.
 */
#include "ops/service_control.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "config/config_text.hpp"
#include "output.hpp"

namespace vorq {
namespace {

struct ServiceTarget {
    std::string_view word;
    std::string_view names;
};

// Several words share one set of names ("node" and "core", "agent" and "ai-native"). "monitoring"
// expands to five compose services separated by blanks, and they are appended as they stand.
constexpr std::array<ServiceTarget, 14> k_service_targets{{
    {"all", "all"},
    {"node", "core"},
    {"core", "core"},
    {"pool", "pool"},
    {"miner", "miner"},
    {"agent", "ai-native"},
    {"ai-native", "ai-native"},
    {"ombrix", "ombrix-inference"},
    {"inference", "ombrix-inference"},
    {"bridge", "bridge"},
    {"dao", "dao"},
    {"website", "website"},
    {"redis", "redis"},
    {"monitoring", "prometheus grafana node-exporter redis-exporter alertmanager"},
}};

// What one control announces and which compose verb it runs.
struct Control {
    enum class Announce { header, info };
    Announce announce;
    std::string_view announcement;  // "{}" is the service word
    std::string_view line_for_all;  // after the prefix, when the names are "all"
    std::string_view verb;          // after the prefix, followed by the names
    bool terminal_flag;             // `ssh -t`: a terminal on the remote side
};

// For "all", start runs "up -d" over the whole project. Stop uses "down" for "all" but only "stop
// NAMES" for named services, so only stopping everything removes the project's containers.
constexpr Control k_start{Control::Announce::header, "Starting {}", "up -d", "up -d ", false};
constexpr Control k_stop{Control::Announce::header, "Stopping {}", "down", "stop ", false};
constexpr Control k_restart{Control::Announce::header, "Restarting {}", "restart ", "restart ", false};
// terminal_flag sends logs past run_remote_command, so that run_control can add "-t" to its own
// ssh argument list.
constexpr Control k_logs{Control::Announce::info, "Tailing logs for {} (Ctrl+C to stop)", "logs -f --tail=50 ",
                         "logs -f --tail=50 ", true};

// An error is returned when the child cannot be started. Otherwise the exit status decides,
// through ssh_outcome, whether the remote side failed or ssh itself did.
Status run_ssh(ChildCommand command, const std::string& destination) {
    const auto status = run_child_on_terminal(command);
    if (!status) return status.error();
    return ssh_outcome(destination, status.value());
}

// An unknown word or a destination starting with "-" returns before the announcement, so nothing
// is printed or run. For example, restart with "agent" runs the prefix followed by "restart
// ai-native".
Status run_control(const Control& control, const Config& config, std::string_view word) {
    auto names = resolve_service_target(word);
    if (!names) return std::move(names).error();
    const std::string host = resolve_target_host(config, "edge");
    const std::string key_path = expand_tilde(config.deploy.ssh_key);
    auto destination = ssh_destination(config.deploy.ssh_user, host);
    if (!destination) return std::move(destination).error();

    const std::string announcement = fmt::format(fmt::runtime(control.announcement), word);
    if (control.announce == Control::Announce::header) {
        print_header(announcement);
    } else {
        print_info(announcement);
    }

    std::string line(k_remote_compose_prefix);
    if (names.value() == "all") {
        line += control.line_for_all;
    } else {
        line += control.verb;
        line += names.value();
    }
    // On this path the destination is checked a second time inside run_remote_command.
    if (!control.terminal_flag) return run_remote_command(host, key_path, config.deploy.ssh_user, line);
    ChildCommand ssh{"ssh", {"-i", key_path, "-t", destination.value(), line}, {}};
    return run_ssh(std::move(ssh), destination.value());
}

}  // namespace

// This is a linear search that compares exactly and returns the first match, so "Agent" is
// rejected.
Result<std::string> resolve_service_target(std::string_view word) {
    for (const ServiceTarget& target : k_service_targets)
        if (target.word == word) return std::string(target.names);
    return Error(fmt::format("Unsupported service target '{}'. Supported targets: all, node, core, pool, miner, agent, "
                             "ai-native, ombrix, inference, bridge, dao, website, redis, monitoring",
                             word));
}

std::string resolve_target_host(const Config& config, std::string_view target) {
    std::string word = word_form(target);
    if (word == "core" || word == "local" || word == "master") return config.topology.core.rpc_host;
    if (word == "edge" || word == "vpn" || word == "relay") return config.topology.edge.rpc_host;
    return word;
}

Result<std::string> ssh_destination(std::string_view user, std::string_view host) {
    // A leading "-" would be read by ssh as an option rather than as the destination.
    if (user.starts_with('-')) {
        return Error(
            fmt::format("Refusing ssh user '{}': a user name must not begin with '-' (deploy.ssh_user)", user));
    }
    if (host.starts_with('-')) {
        return Error(fmt::format("Refusing ssh host '{}': a host must not begin with '-'", host));
    }
    return fmt::format("{}@{}", user, host);
}

Status ssh_outcome(std::string_view destination, const ExitStatus& status) {
    if (status.success() || status.stopped_by_operator()) return {};
    // Exit 1 is reported as a failed remote command. Exit 255 or a signal is reported as a failure
    // of ssh itself.
    if (status.kind == ExitStatus::Kind::exited && status.code != k_ssh_own_failure_status)
        return Error(fmt::format("remote command on {} failed ({})", destination, status.describe()));
    return Error(fmt::format("ssh to {} failed ({})", destination, status.describe()));
}

Status run_remote_command(std::string_view host, std::string_view key_path, std::string_view user,
                          std::string_view command) {
    auto destination = ssh_destination(user, host);
    if (!destination) return std::move(destination).error();
    // Each value is one argv entry, so nothing is split locally. The remote shell still interprets
    // the command text.
    ChildCommand ssh{"ssh", {"-i", std::string(key_path), destination.value(), std::string(command)}, {}};
    return run_ssh(std::move(ssh), destination.value());
}

Status start_service(const Config& config, std::string_view word) { return run_control(k_start, config, word); }
Status stop_service(const Config& config, std::string_view word) { return run_control(k_stop, config, word); }
Status restart_service(const Config& config, std::string_view word) { return run_control(k_restart, config, word); }
Status tail_service_logs(const Config& config, std::string_view word) { return run_control(k_logs, config, word); }

}  // namespace vorq
