/*
 * Runs the `compose` subcommands as local `docker` children, most attached to the terminal and
 * `ps` with its output captured. Each runner builds an argument list for local_compose_command and
 * maps the exit status to one of three outcomes: success, a quiet success when the operator
 * stopped the child, or an error from docker_failed. add_compose_commands declares the grammar,
 * compose_command_from_matches reads it back, and run_compose dispatches after a common header.
 */
#include "commands/compose.hpp"

#include <fmt/format.h>

#include "ops/local_compose.hpp"
#include "output.hpp"
#include "vorq/node_protocol.hpp"
#include "vorq/overloaded.hpp"
#include "vorq/text.hpp"

namespace vorq {
namespace {

// `docker` on the terminal: the error of a failed start under `start_failure`; else how it ended.
Result<ExitStatus> run_on_terminal(std::vector<std::string> args, std::string_view start_failure) {
    auto status = run_child_on_terminal(local_compose_command(std::move(args)));
    if (!status) return status.error().context(std::string(start_failure));
    return status;
}

// The error of a `docker` run that ended with a failure status.
Error docker_failed(std::string_view message, const ExitStatus& status) {
    // The exit status's own description becomes the single cause under `message`.
    return Error(std::string(message), {fmt::format("docker failed ({})", status.describe())});
}

Status run_up(const compose_command::Up& c) {
    print_info(fmt::format("Starting services with profile: {}", c.profile));
    // For profile dev with --build the arguments are --profile dev up -d --build, with the profile
    // flag ahead of the up verb.
    std::vector<std::string> args{"--profile", c.profile, "up", "-d"};
    if (c.build) args.emplace_back("--build");
    const auto status = run_on_terminal(std::move(args), "Failed to run docker compose up");
    if (!status) return status.error();
    if (status->success()) {
        print_ok(fmt::format("Stack with profile '{}' started successfully", c.profile));
        print_info("Use 'vorq compose logs node' to follow logs");
        return {};
    }
    // An operator stop ends the command with neither a message nor an error.
    if (status->stopped_by_operator()) return {};
    return docker_failed("Failed to start stack", status.value());
}

Status run_down(const compose_command::Down& c) {
    std::vector<std::string> args{"down"};
    if (c.volumes) args.emplace_back("--volumes");
    const auto status = run_on_terminal(std::move(args), "Failed to run docker compose down");
    if (!status) return status.error();
    if (status->success()) {
        print_ok("Stack stopped and removed");
        return {};
    }
    if (status->stopped_by_operator()) return {};
    return docker_failed("Failed to stop stack", status.value());
}

Status run_ps() {
    // Captured rather than on the terminal: standard output is written only after the child ends,
    // with a line feed added.
    const auto run = run_child_captured(local_compose_command({"ps"}));
    if (!run) return run.error().context("Failed to run docker compose ps");
    write_stdout(captured_text(run->out) + "\n");
    if (run->status.success()) return {};
    Error failure = docker_failed("Failed to list services", run->status);
    // Standard error is decoded lossily and trimmed; if anything remains it is appended as a
    // further cause after the docker failure, otherwise the failure goes out alone.
    const std::string reason(trim_white_space(decode_utf8_lossy(run->err)));
    if (reason.empty()) return failure;
    std::vector<std::string> causes = failure.causes();
    causes.push_back(reason);
    return Error(failure.message(), std::move(causes));
}

Status run_logs(const compose_command::Logs& c) {
    const auto status = run_on_terminal({"logs", "--tail", std::to_string(c.tail), "-f", c.service},
                                        "Failed to run docker compose logs");
    if (!status) return status.error();
    // A clean exit and an operator stop both end in success, with no message in either case.
    if (status->success() || status->stopped_by_operator()) return {};
    return docker_failed("Failed to follow logs", status.value());
}

Status run_restart(const compose_command::Restart& c) {
    print_info(fmt::format("Restarting service: {}", c.service));
    std::vector<std::string> args{"restart"};
    // The word "all" adds no service name, so the restart verb goes alone; any other word is
    // passed as the one service.
    if (c.service != "all") args.push_back(c.service);
    const auto status = run_on_terminal(std::move(args), "Failed to restart services");
    if (!status) return status.error();
    if (status->success()) {
        print_ok("Services restarted");
        return {};
    }
    if (status->stopped_by_operator()) return {};
    return docker_failed("Failed to restart services", status.value());
}

Status run_doctor_check() {
    const ComposeDoctorReport report = compose_doctor();
    report.lines.print();
    // Success only when the report counts no problems; otherwise the count goes into the error,
    // e.g. two problems give "Docker doctor found 2 problem(s)".
    if (report.problems == 0) return {};
    return Error(fmt::format("Docker doctor found {} problem(s)", report.problems));
}

}  // namespace

void add_compose_commands(CLI::App& compose) {
    CLI::App* up = add_leaf_command(compose, "up", "Start services (default: mainnet profile)");
    add_text_option(*up, "profile", "Docker Compose profile to use (mainnet, dev, monitoring)", "mainnet");
    add_flag(*up, "build", "Build images before starting");

    CLI::App* down = add_leaf_command(compose, "down", "Stop and remove containers");
    add_flag(*down, "volumes", "Remove volumes as well");

    add_leaf_command(compose, "ps", "Show status of services");

    CLI::App* logs = add_leaf_command(compose, "logs", "Follow logs of a service (default: node)");
    add_text_positional(*logs, "service", "", "node");
    // --tail has the group's one short form, so it is declared here rather than through the adapter.
    logs->add_option("-t,--tail", "Number of lines to show from the end")
        ->type_name("TAIL")
        ->default_str("100")
        ->check(unsigned_validator(UINT32_MAX));

    CLI::App* restart = add_leaf_command(compose, "restart", "Restart services");
    add_text_positional(*restart, "service", "", "all");

    add_leaf_command(compose, "doctor", "Run doctor check on Docker stack");
}

ReadResult<ComposeCommand> compose_command_from_matches(const CLI::App& compose) {
    const CLI::App* command = matched_subcommand(compose);
    if (command == nullptr) return ReadError::missing_subcommand();
    const std::string& word = command->get_name();
    if (word == "up") {
        // Absent values fall back to the defaults the grammar declares: profile mainnet here,
        // service node for logs and all for restart.
        return ComposeCommand{
            compose_command::Up{text_value(*command, "profile").value_or("mainnet"), flag_value(*command, "build")}};
    }
    if (word == "down") return ComposeCommand{compose_command::Down{flag_value(*command, "volumes")}};
    if (word == "ps") return ComposeCommand{compose_command::Ps{}};
    if (word == "logs") {
        // The validator caps tail at UINT32_MAX, so the cast below keeps the value; a tail that
        // cannot be read is reported as missing_argument("tail").
        const auto tail = u64_value(*command, "tail");
        if (!tail) return ReadError::missing_argument("tail");
        return ComposeCommand{compose_command::Logs{text_value(*command, "service").value_or("node"),
                                                    static_cast<std::uint32_t>(*tail)}};
    }
    if (word == "restart") {
        return ComposeCommand{compose_command::Restart{text_value(*command, "service").value_or("all")}};
    }
    if (word == "doctor") return ComposeCommand{compose_command::Doctor{}};
    return ReadError::invalid_subcommand(word);
}

Status run_compose(const ComposeCommand& command) {
    // This one header comes before every subcommand's output, including failures.
    print_header("Docker Compose");
    return std::visit(Overloaded{
                          [](const compose_command::Up& c) { return run_up(c); },
                          [](const compose_command::Down& c) { return run_down(c); },
                          [](const compose_command::Ps&) { return run_ps(); },
                          [](const compose_command::Logs& c) { return run_logs(c); },
                          [](const compose_command::Restart& c) { return run_restart(c); },
                          [](const compose_command::Doctor&) { return run_doctor_check(); },
                      },
                      command);
}

}  // namespace vorq
