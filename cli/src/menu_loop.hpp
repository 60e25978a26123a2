// The menu path: taken when the command line names no command, or `menu`.
#pragma once

#include "cli.hpp"
#include "vorq/error.hpp"

namespace vorq {

// At a terminal (standard input and output both terminals) the operator menu would open; this
// build has no menu yet, so the root help is printed there too. Elsewhere: the root help named
// "vorq" and an empty line on standard output, success.
Status run_menu_loop(const Cli& cli);

}  // namespace vorq
