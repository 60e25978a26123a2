#include "entry.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli.hpp"
#include "dispatch.hpp"
#include "menu_loop.hpp"
#include "output.hpp"
#include "platform.hpp"
#include "runtime.hpp"
#include "terminal_text.hpp"
#include "vorq/heap_gauge.hpp"
#include "vorq/secret.hpp"

namespace vorq {

namespace {

std::vector<std::string> process_words(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
    if (words.empty()) words.push_back(current_executable_path().ok() ? current_executable_path().value() : "vorq");
    return words;
}

// Overwrites, in the process's own argument strings (what /proc/PID/cmdline and ps show), every
// byte of the secret values the grammar found: each becomes 'x', so the words keep their places
// and lengths ("--secret-key-hex xxxx…", "--secret-key-hex=xxxx…") and nothing of the value stays.
void overwrite_secret_arguments(int argc, char** argv, const std::vector<SecretWord>& secrets) {
    for (const SecretWord& secret : secrets) {
        if (secret.index >= static_cast<std::size_t>(argc) || argv[secret.index] == nullptr) continue;
        char* word = argv[secret.index];
        const std::size_t length = std::strlen(word);
        if (secret.offset < length) std::memset(word + secret.offset, 'x', length - secret.offset);
    }
}

// Ends the process with `code`. Detached tasks are abandoned: the process never waits for them.
int finish(int code) {
    if (detached_tasks_started()) std::_Exit(code);
    return code;
}

}  // namespace

Status run_guarded(const std::function<Status()>& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Error("internal error: out of memory");
    } catch (const std::exception& e) {
        return Error(std::string("internal error: ") + e.what());
    } catch (...) {
        return Error("internal error: unknown exception");
    }
}

int run_main(int argc, char** argv) {
    // A reader that goes away, or a write past the file-size limit, must show up as a failed
    // write, not as a signal.
    ignore_write_signals();
    bound_resident_memory();

    int parser_code = -1;
    Status result = run_guarded([&]() -> Status {
        std::vector<std::string> words = process_words(argc, argv);
        std::vector<SecretWord> secrets;
        auto parsed = parse_command_line(words, &secrets);
        if (!secrets.empty()) {
            // Key material on the command line: out of core dumps first, then out of the arguments.
            forbid_core_dumps();
            overwrite_secret_arguments(argc, argv, secrets);
            for (const SecretWord& secret : secrets)
                if (secret.index < words.size()) secure_wipe(words[secret.index]);
        }
        if (auto* exit = std::get_if<ParserExit>(&parsed)) {
            // The parser's texts quote words of the command line: none of them may act on the terminal.
            const std::string text = terminal_lines(exit->text);
            if (exit->stream == ParserExit::Stream::out) {
                write_stdout(text);
            } else {
                write_stderr(text);
            }
            parser_code = exit->code;
            return {};
        }
        Cli cli = std::move(std::get<Cli>(parsed));
        const bool menu_path = !cli.command || std::holds_alternative<cmd::Menu>(*cli.command);
        return menu_path ? run_menu_loop(cli) : dispatch(std::move(cli));
    });
    if (parser_code >= 0) return parser_code;
    if (!result) {
        // Messages carry texts from settings, files and peers: nothing in them may act on the terminal.
        write_stderr(terminal_lines(result.error().report()));
        return finish(1);
    }
    return finish(0);
}

}  // namespace vorq
