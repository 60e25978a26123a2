// Process entry: starts the runtime, reads the command line, runs one command or the menu path,
// prints the error report and gives the exit code (0, 1, 2; 101 for a fatal stop). Once the line
// is read, the values of secret options are overwritten in argv itself (see SecretWord) and the
// process is kept out of core dumps.
#pragma once

#include <functional>

#include "vorq/error.hpp"

namespace vorq {

int run_main(int argc, char** argv);

// Runs `body`. An exception that escapes it becomes the error "internal error: {what}"
// ("internal error: out of memory" for a failed allocation), so no command ends in an abort.
Status run_guarded(const std::function<Status()>& body) noexcept;

}  // namespace vorq
