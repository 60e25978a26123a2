// Text from a node or a service made fit for a view: cut to a number of characters, then cleaned
// of control characters (terminal_text). Cutting first keeps the work of each frame bounded by
// what the screen can show, however long the text a peer sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorq::tui {

// The first `chars` characters of `text` (char_prefix) with control characters and invalid UTF-8
// replaced.
std::string screen_text(std::string_view text, std::size_t chars);

}  // namespace vorq::tui
