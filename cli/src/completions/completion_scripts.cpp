/*
 * Describes the command tree once, then hands the table to the emitter of the requested shell; the
 * emitters put the program name into their templates through with_program.
 */
#include "completions/completion_scripts.hpp"

namespace vorq {

std::string completion_script(Shell shell, const CLI::App& root) {
    const auto commands = completions::describe_commands(root);
    switch (shell) {
        case Shell::bash: return completions::bash_script(commands);
        case Shell::elvish: return completions::elvish_script(commands);
        case Shell::fish: return completions::fish_script(commands);
        case Shell::powershell: return completions::powershell_script(commands);
        case Shell::zsh: return completions::zsh_script(commands);
    }
    // Reached only for a value outside the enumeration, which yields an empty script.
    return {};
}

namespace completions {

std::string with_program(std::string_view text, std::string_view program) {
    constexpr std::string_view placeholder = "@PROG@";
    std::string out;
    while (true) {
        const auto at = text.find(placeholder);
        // With no placeholder left, substr(0, npos) appends the rest before returning; "_@PROG@_x"
        // with "vorq" gives "_vorq_x".
        out += text.substr(0, at);
        if (at == std::string_view::npos) return out;
        out += program;
        text.remove_prefix(at + placeholder.size());
    }
}

}  // namespace completions

}  // namespace vorq
