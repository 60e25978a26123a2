// The operator menu: one pass from the top menu through its sections to one command line, or to
// nothing when the operator leaves. The menu never runs a command: the menu loop parses the line
// it returns with the ordinary grammar and dispatches it like a typed one.
//
// The frame (splash or header, hint line, legend) goes to standard output; the lists and questions
// are prompts of the coloured theme. Any prompt failure ends the pass with that error; typed values
// are passed on unchecked (the grammar judges them).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/prompt.hpp"
#include "vorq/error.hpp"

namespace vorq {

// A command line built by the menu: "vorq" first, then one word per argument, as typed.
using Argv = std::vector<std::string>;

// The result of one pass: nothing (the operator left) or the command line to run.
using MenuChoice = std::optional<Argv>;

inline constexpr std::string_view k_menu_title = "VORQ operator dashboard";
inline constexpr std::string_view k_back_label = "<- Back";

// One pass through the menu. `first_display` draws the splash, otherwise the header.
Result<MenuChoice> run_menu(bool first_display, Prompter& prompter);
// The same at the operator's terminal, with the coloured theme.
Result<MenuChoice> run_menu(bool first_display);

// The menu's prompt operations: a list without highlight that Esc and "q" cancel, and text input
// that asks again on an empty answer without default (prompt_text) or accepts it (..._optional).
Result<std::optional<std::size_t>> prompt_select(Prompter& prompter, std::string_view title,
                                                 const std::vector<std::string>& items);
Result<std::string> prompt_text(Prompter& prompter, std::string_view prompt,
                                std::optional<std::string_view> default_value = std::nullopt);
Result<std::string> prompt_text_optional(Prompter& prompter, std::string_view prompt,
                                         std::optional<std::string_view> default_value = std::nullopt);

// Command-line builders.
Argv argv_from_words(std::span<const std::string_view> words);
Argv with_program_name(std::vector<std::string> words);
// Appends `flag` and `value` (untrimmed) unless the value is blank (only white space or empty).
void push_flag_if_set(Argv& argv, std::string_view flag, std::string value);
// Appends "--backend" and the word when a backend is given.
void push_backend_flag(Argv& argv, const std::optional<std::string>& backend);

// The list "GPU backend" ("gpu" only for the GPU benchmark, not for Osmir): "auto", Esc or "q"
// mean no backend.
Result<std::optional<std::string>> prompt_gpu_backend(Prompter& prompter, bool osmir);
// The guided `mine start`: backend and profile lists, then pool, wallet and threads overrides.
Result<Argv> prompt_mine_start(Prompter& prompter);

}  // namespace vorq
