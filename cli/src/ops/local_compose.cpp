/*
 * Builds `docker compose` commands against the fixed compose file and runs the Docker doctor
 * check, which collects its findings as report lines instead of printing them. The doctor runs
 * three checks in order: docker's version, whose failure ends the report at once, the presence of
 * the compose file, and the container listing, whose cleaned output is searched for the stack's
 * container mark. Only checks that could not be made or failed add to the problem count; the
 * compose file also decides whether a failed listing is an error.
 */
#include "ops/local_compose.hpp"

#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "terminal_text.hpp"
#include "vorq/node_protocol.hpp"
#include "vorq/text.hpp"

namespace vorq {
namespace {

// Matched as a substring anywhere in the listing table, so a name or status containing it counts
// as the stack running.
constexpr std::string_view k_container_mark = "vorq-v3";
// The double braces belong to docker's template syntax; this string never goes through
// fmt::format, so they are not escapes.
constexpr std::string_view k_ps_format = "table {{.Name}}\t{{.Status}}";

}  // namespace

ChildCommand local_compose_command(std::vector<std::string> args) {
    ChildCommand command{"docker", {"compose", "-f", std::string(k_local_compose_file)}, {}};
    for (std::string& arg : args) command.args.push_back(std::move(arg));
    return command;
}

std::string captured_text(std::string_view bytes) { return terminal_lines(bytes); }

ComposeDoctorReport compose_doctor() {
    ComposeDoctorReport report;
    ReportLines& lines = report.lines;
    lines.header("Docker Doctor");

    const auto version = run_child_captured(ChildCommand{"docker", {"--version"}, {}});
    // A failure to start docker and a non-zero exit both count as docker missing: one problem, and
    // no further checks run.
    if (!version || !version->status.success()) {
        lines.error("Docker is not installed or not in PATH");
        ++report.problems;
        return report;
    }
    lines.ok(fmt::format("Docker available: {}", trim_white_space(decode_utf8_lossy(version->out))));

    std::error_code error;
    // The error_code form returns false instead of throwing when the path cannot be checked, so
    // that case is treated as a missing file: a warning, not a problem.
    const bool compose_file = std::filesystem::exists(std::string(k_local_compose_file), error);
    if (compose_file) {
        lines.ok("Modern docker-compose.yml found");
    } else {
        lines.warn("Modern docker-compose.yml not found (using legacy?)");
    }

    const auto listing = run_child_captured(local_compose_command({"ps", "--format", std::string(k_ps_format)}));
    if (!listing) {
        lines.error(fmt::format("Cannot list containers: {}", listing.error().message()));
        ++report.problems;
    } else if (!listing->status.success()) {
        // Without the compose file docker is expected to refuse; the warning above said why.
        if (compose_file) {
            lines.error(
                fmt::format("Cannot list containers: docker compose ps failed ({})", listing->status.describe()));
            ++report.problems;
        }
    } else {
        // The output is cleaned before it is searched and kept, so control characters from docker
        // never reach the terminal through the raw line.
        const std::string text = captured_text(listing->out);
        if (text.find(k_container_mark) != std::string::npos) {
            lines.ok("VORQ V3 containers detected");
            // Raw lines get no line feed from the printer, so one is added here.
            lines.raw(text + "\n");
        } else {
            lines.info("No VORQ V3 containers running. Use 'vorq compose up' to start.");
        }
    }

    // An info glyph alone at the end of its line; the tip starts the next line in the first column.
    lines.info("");
    lines.raw("Tip: Use 'vorq compose up --profile mainnet' to start the full stack.\n");
    lines.info("Use 'vorq compose doctor' or 'vorq doctor' for full system check.");
    return report;
}

}  // namespace vorq
