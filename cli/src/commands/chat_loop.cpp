#include "commands/chat_loop.hpp"

#include <cerrno>
#include <optional>
#include <unistd.h>

#include <fmt/format.h>

#include "file_descriptor.hpp"
#include "output.hpp"
#include "terminal_text.hpp"
#include "vorq/text.hpp"

namespace vorq {
namespace {

// Columns of UTF-8 text, one per character (the banner texts hold no wide characters).
std::size_t columns(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string box_edge(std::string_view left, std::string_view right) {
    std::string line(left);
    for (std::size_t i = 0; i < k_chat_box_width; ++i) line += "\u2550";
    line += right;
    return line;
}

// The prompt is written on its own, not through the output helpers: a failure to write it ends the
// loop with an error the command reports, rather than stopping the program.
Status write_prompt(std::string_view prompt) {
    if (const int failure = write_all(STDOUT_FILENO, prompt); failure != 0) {
        return Error("cannot write to standard output", {os_error_text(failure)});
    }
    return {};
}

// One byte at a time, so nothing after the line is taken from standard input and a later reader
// (the menu's Enter prompt) finds the rest where it was.
Result<std::optional<std::string>> read_input_line() {
    std::string line;
    while (true) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error("cannot read standard input", {os_error_text(errno)});
        }
        if (n == 0) {
            if (line.empty()) return std::optional<std::string>();
            return std::optional<std::string>(std::move(line));
        }
        if (c == '\n') return std::optional<std::string>(std::move(line));
        if (line.size() == k_max_input_line)
            return Error(fmt::format("input line longer than {} bytes", k_max_input_line));
        line += c;
    }
}

bool ascii_iequal(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

void write_farewell(std::string_view farewell) {
    write_stdout("\n");
    print_info(farewell);
    write_stdout("\n");
}

}  // namespace

std::string chat_box_line(std::string_view text) {
    std::string line = "\u2551";
    line += text;
    const std::size_t width = columns(text);
    if (width < k_chat_box_width) line.append(k_chat_box_width - width, ' ');
    line += "\u2551";
    return line;
}

Status run_chat_loop(const ChatLoopText& text, const ChatTurn& turn) {
    write_stdout("\n");
    write_stdout("  " + box_edge("\u2554", "\u2557") + "\n");
    write_stdout("  " + chat_box_line(text.title_line) + "\n");
    write_stdout("  " + chat_box_line(text.second_line) + "\n");
    write_stdout("  " + box_edge("\u255a", "\u255d") + "\n");
    write_stdout("  Type your message. 'exit' or Ctrl+C to quit.\n");
    write_stdout("\n");

    while (true) {
        Result<std::optional<std::string>> read = std::optional<std::string>();
        {
            // A notice of background work waits until the line is in: it would land inside it.
            const InteractiveScreenScope prompt_line;
            if (Status prompt = write_prompt(text.prompt); !prompt) return prompt;
            read = read_input_line();
        }
        if (!read) return std::move(read).error();
        // The end of input leaves the loop as "exit" does.
        if (!read->has_value()) {
            write_farewell(text.farewell);
            return {};
        }
        const std::string_view line = trim_white_space(**read);
        if (line.empty()) continue;
        if (ascii_iequal(line, "exit") || ascii_iequal(line, "quit")) {
            write_farewell(text.farewell);
            return {};
        }
        const auto reply = turn(line);
        if (reply) {
            write_stdout("  \u25c9 " + terminal_text(*reply) + "\n\n");
        } else {
            write_stdout("  \u2717 Error: " + terminal_text(reply.error().message()) + "\n\n");
        }
    }
}

}  // namespace vorq
