// The menu path: taken when the command line names no command, or `menu`.
#pragma once

#include "cli.hpp"
#include "vorq/error.hpp"

namespace vorq {

// At a terminal (standard input and output both terminals): the operator menu and the chosen
// commands in turn, each command followed by the Enter prompt, until the operator leaves the
// menu (success). A failed command shows its outermost message as one error line and the loop
// goes on; a menu error, a command line the grammar rejects (its rendering as the message) or a
// failed read at the Enter prompt ends the loop with that error. End of input at the Enter prompt
// counts as Enter. Elsewhere: the root help named "vorq" and an empty line on standard output.
Status run_menu_loop(const Cli& cli);

}  // namespace vorq
