// Shell completion scripts generated from the command grammar. Every script carries the whole table
// of commands (completion_tree.hpp) and a small driver in the shell's own language that walks the
// words typed so far: an option that takes a value consumes the next word, a subcommand's word
// moves into that command, any other word fills the next positional. At the word being completed
// it offers the value of a pending option, the options of the command when the word starts with
// "-", else the subcommands and the accepted words of the next positional; an argument without a
// list of accepted words gets the shell's file names.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "completions/completion_tree.hpp"

namespace vorq {

// The shells a completion script can be written for, in the order the command line lists them.
enum class Shell { bash, elvish, fish, powershell, zsh };

// The complete script for `shell` describing the tree under `root`; the root's name is the
// program name the script registers.
std::string completion_script(Shell shell, const CLI::App& root);

namespace completions {

std::string bash_script(const std::vector<CommandEntry>& commands);
std::string elvish_script(const std::vector<CommandEntry>& commands);
std::string fish_script(const std::vector<CommandEntry>& commands);
std::string powershell_script(const std::vector<CommandEntry>& commands);
std::string zsh_script(const std::vector<CommandEntry>& commands);

// `text` with every "@PROG@" replaced by `program`.
std::string with_program(std::string_view text, std::string_view program);

}  // namespace completions

}  // namespace vorq
