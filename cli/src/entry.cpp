#include "entry.hpp"

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.hpp"
#include "dispatch.hpp"
#include "menu_loop.hpp"
#include "output.hpp"
#include "platform.hpp"
#include "runtime.hpp"

namespace vorq {

namespace {

std::vector<std::string> process_words(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
    if (words.empty()) words.push_back(current_executable_path().ok() ? current_executable_path().value() : "vorq");
    return words;
}

// Ends the process with `code`. Detached tasks are abandoned: the process never waits for them.
int finish(int code) {
    if (detached_tasks_started()) std::_Exit(code);
    return code;
}

}  // namespace

int run_main(int argc, char** argv) {
    // A reader that goes away must show up as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);

    auto parsed = parse_command_line(process_words(argc, argv));
    if (auto* exit = std::get_if<ParserExit>(&parsed)) {
        if (exit->stream == ParserExit::Stream::out) {
            write_stdout(exit->text);
        } else {
            write_stderr(exit->text);
        }
        return exit->code;
    }
    Cli cli = std::move(std::get<Cli>(parsed));
    const bool menu_path = !cli.command || std::holds_alternative<cmd::Menu>(*cli.command);
    Status result = menu_path ? run_menu_loop(cli) : dispatch(std::move(cli));
    if (!result) {
        write_stderr(result.error().report());
        return finish(1);
    }
    return finish(0);
}

}  // namespace vorq
