// The platform module: the few operating-system facilities whose form differs between systems.
// This build serves POSIX (Debian): argv as given, xdg-open as URL opener, /proc as process list.
#pragma once

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "vorq/error.hpp"
#include "vorq/text.hpp"

namespace vorq {

// Name of this platform's self-update artifact on the downloads endpoint.
inline constexpr std::string_view k_artifact_name = "vorq-cli-linux-x86_64";

bool stdin_is_terminal();
bool stdout_is_terminal();

// The desktop's URL opener: the program that opens its one argument, an address, in the browser.
inline constexpr std::string_view k_url_opener = "xdg-open";

// Names (the executable's base name, as the kernel reports it) of the running processes.
std::vector<std::string> running_process_names();

// Absolute path of the running executable.
Result<std::string> current_executable_path();

// Keeps this process out of core dumps for the rest of its life (its dumpable flag off, as ssh-agent
// does), for a process that holds key material or a password. The same flag keeps other programs
// of the operator from attaching to the process or reading its memory.
void forbid_core_dumps() noexcept;

// The signals vorq ignores for itself, so that a write to a reader that went away (SIGPIPE) or past
// the file-size limit (SIGXFSZ, `ulimit -f`) fails with the system's error ("Broken pipe", "File
// too large") and takes the ordinary error path instead of ending the process. A program vorq
// starts gets their default action back: write_signals() is the set to reset in its spawn.
void ignore_write_signals() noexcept;
sigset_t write_signals() noexcept;

}  // namespace vorq
