// Test support: the text of one libvterm screen cell, shared by the pty screen and the in-memory
// terminal.
#pragma once

#include <string>

#include <vterm.h>

namespace vorq::test {

// The cell's characters as UTF-8: " " when empty, "" for the right half of a wide character.
std::string vterm_cell_text(const VTermScreenCell& cell);

}  // namespace vorq::test
