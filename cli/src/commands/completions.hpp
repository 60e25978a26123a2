// The `completions` command: prints the completion script of one shell for the whole command
// grammar to standard output, and nothing else, so it can be saved to a file and loaded unchanged.
// It reads no settings and has no failure of its own; a failed write to standard output is the
// output helpers' fatal stop.
#pragma once

#include "completions/completion_scripts.hpp"
#include "grammar.hpp"

namespace vorq {

struct CompletionsCommand {
    Shell shell;
};

// Adds the required positional SHELL (one of the five shell words) to `completions`.
void add_completions_args(CLI::App& completions);

// The parsed `completions` command, or a reading error in the parser's form.
ReadResult<CompletionsCommand> completions_command_from_matches(const CLI::App& completions);

// Writes the script of `shell` for a freshly built, complete command tree named "vorq".
void print_completions(Shell shell);

}  // namespace vorq
