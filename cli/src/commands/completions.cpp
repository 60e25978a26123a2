/*
 * Maps shell words to Shell values through one table, used both to list the positional's choices
 * and to read the matched word back. It then writes the script for a newly built command tree.
 */
#include "commands/completions.hpp"

#include <array>
#include <utility>

#include "cli.hpp"
#include "output.hpp"

namespace vorq {

namespace {

constexpr std::array<std::pair<std::string_view, Shell>, 5> k_shells = {{
    {"bash", Shell::bash},
    {"elvish", Shell::elvish},
    {"fish", Shell::fish},
    {"powershell", Shell::powershell},
    {"zsh", Shell::zsh},
}};

}  // namespace

void add_completions_args(CLI::App& completions) {
    std::vector<std::string> words;
    for (const auto& [word, shell] : k_shells) words.emplace_back(word);
    add_choice_positional(completions, "shell", "Shell: bash | zsh | fish | powershell", std::move(words),
                          Required::yes);
}

ReadResult<CompletionsCommand> completions_command_from_matches(const CLI::App& completions) {
    const auto word = text_value(completions, "shell");
    if (word)
        for (const auto& [name, shell] : k_shells)
            if (*word == name) return CompletionsCommand{shell};
    // Reached when the word is absent or matches no table entry; both are reported as a missing
    // shell argument.
    return ReadError::missing_argument("shell");
}

void print_completions(Shell shell) { write_stdout(completion_script(shell, *build_cli_command())); }

}  // namespace vorq
