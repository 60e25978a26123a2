#include "menu_loop.hpp"

#include <unistd.h>

#include <cerrno>

#include "dispatch.hpp"
#include "menu/menu.hpp"
#include "output.hpp"
#include "platform.hpp"

namespace vorq {

namespace {

Status print_root_help() {
    auto root = build_cli_command_for(std::string_view());
    write_stdout(help_text(*root, "vorq") + "\n");
    return {};
}

// Reads one line of standard input up to and including its line feed, and drops it. End of input
// counts as a line.
Status read_enter() {
    while (true) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error("Cannot read from standard input", {os_error_text(errno)});
        }
        if (c == '\n') return {};
    }
}

}  // namespace

Status run_menu_loop(const Cli& cli) {
    if (!stdin_is_terminal() || !stdout_is_terminal()) return print_root_help();

    bool first_display = true;
    while (true) {
        auto choice = run_menu(first_display);
        if (!choice) return std::move(choice).error();
        if (!*choice) return {};
        first_display = false;

        auto parsed = parse_command_line(**choice);
        if (auto* exit = std::get_if<ParserExit>(&parsed)) {
            std::string message = std::move(exit->text);
            if (message.ends_with('\n')) message.pop_back();
            if (exit->cause) return Error(std::move(message), {std::move(*exit->cause)});
            return Error(std::move(message));
        }
        Cli command = std::move(std::get<Cli>(parsed));
        if (!command.config) command.config = cli.config;

        if (Status done = dispatch(std::move(command)); !done) {
            print_error(done.error().message());
            write_stdout("\n");
        }
        {
            // A background notice waits until the line is in: it would land inside the prompt.
            const InteractiveScreenScope prompt_line;
            write_stdout("  " + styled("\u21a9", k_cyan) + " " +
                         styled("Press Enter to return to the VORQ menu...", k_dim));
            if (Status read = read_enter(); !read) return read;
            write_stdout("\n");
        }
    }
}

}  // namespace vorq
