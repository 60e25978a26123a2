// The local container stack: the compose file of the stack's source tree (relative to the working
// directory, never searched upward), the `docker compose` argument lists that drive it, and the
// check of the local Docker installation that `compose doctor` and `doctor` show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"
#include "ops/report_lines.hpp"

namespace vorq {

inline constexpr std::string_view k_local_compose_file = "V3/docker/docker-compose.yml";

// `docker compose -f V3/docker/docker-compose.yml` followed by `args`.
ChildCommand local_compose_command(std::vector<std::string> args);

// Captured program output as text for the terminal: decoded as UTF-8, control characters other
// than line feeds and tabs replaced.
std::string captured_text(std::string_view bytes);

struct ComposeDoctorReport {
    ReportLines lines;
    // Checks that could not be made or failed: docker missing or failing, the container listing
    // failing. Warnings (a missing compose file) are not counted.
    std::size_t problems = 0;
};

// The "Docker Doctor" block: docker's version, the local compose file, and the stack's containers
// when any run. Prints nothing itself and never fails.
ComposeDoctorReport compose_doctor();

}  // namespace vorq
