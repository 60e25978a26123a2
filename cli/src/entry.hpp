// Process entry: starts the runtime, reads the command line, runs one command or the menu path,
// prints the error report and gives the exit code (0, 1, 2; 101 for a fatal stop).
#pragma once

namespace vorq {

int run_main(int argc, char** argv);

}  // namespace vorq
