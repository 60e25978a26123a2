// The interactive chat loop shared by `agent chat` and `ombrix chat`: a boxed banner, then one
// prompt, one line of standard input and one chat turn at a time, until "exit" or "quit" (any
// letter case, blanks around it allowed) or the end of standard input. Each turn is independent:
// nothing of earlier turns is sent again. Replies and turn errors are printed as plain lines,
// cleaned of control characters; a failed turn does not end the loop.
//
// Errors: writing the prompt or reading standard input fails ("cannot write to standard output",
// "cannot read standard input", with the system's reason), or a line runs past k_max_input_line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "vorq/error.hpp"

namespace vorq {

// Width of the banner box between its two vertical edges, in columns.
inline constexpr std::size_t k_chat_box_width = 34;

// Longest line of standard input the loop accepts, in bytes.
inline constexpr std::size_t k_max_input_line = std::size_t{1} << 20;

struct ChatLoopText {
    std::string_view title_line;   // the first box line's text, its leading blanks included
    std::string_view second_line;  // the second box line's text, its leading blanks included
    std::string_view prompt;       // written before each read, without a line feed
    std::string_view farewell;     // the info line written when the operator leaves
};

// One chat turn: the reply text, or the error that ended the request.
using ChatTurn = std::function<Result<std::string>(std::string_view message)>;

// "║", `text` padded with blanks to k_chat_box_width columns, "║" (a longer text is not cut).
std::string chat_box_line(std::string_view text);

// Writes the banner and runs the loop on standard input and output.
Status run_chat_loop(const ChatLoopText& text, const ChatTurn& turn);

}  // namespace vorq
