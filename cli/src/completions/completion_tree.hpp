// What a completion script needs to know of the command grammar, read from the same CLI11 tree the
// parser uses: every command with its path of words, its subcommands, options, flags, positionals,
// value names, accepted words and help texts. The emitters of the five shells turn this flat table
// into scripts; nothing here knows a shell.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vorq::completions {

// An option or flag with all its spellings ("-o", "--out").
struct OptionEntry {
    std::vector<std::string> names;
    std::string help;
    bool takes_value = false;          // false for a flag
    std::string value_name;            // the value's name in help, for an option that takes one
    std::vector<std::string> choices;  // accepted words; empty when any text goes (offer file names)
};

struct PositionalEntry {
    std::string value_name;
    std::string help;
    std::vector<std::string> choices;  // as for options
    bool repeats = false;              // takes every remaining word
};

// A word the shell can offer, with the text shown beside it.
struct Word {
    std::string text;
    std::string help;
};

struct CommandEntry {
    std::vector<std::string> path;  // from the program name down, e.g. vorq node websocket
    std::vector<Word> subcommands;
    std::vector<OptionEntry> options;
    std::vector<PositionalEntry> positionals;

    // The path as one text, words separated by one space: the key the scripts look commands up by.
    std::string key() const;
    // Every spelling of every option and flag, each with its option's help.
    std::vector<Word> option_words() const;
    // The spellings of the options that take a value, each with the value's name.
    std::vector<Word> value_option_words() const;
    // True when the last positional takes every remaining word.
    bool last_positional_repeats() const;
};

// The accepted words of one argument, under its value key (see value_key).
struct ChoiceList {
    std::string key;
    std::vector<std::string> words;
};

// Every argument of every command that accepts only certain words.
std::vector<ChoiceList> choice_lists(const std::vector<CommandEntry>& commands);

// Every command of the tree under `root` (the root first, then depth first in declaration order).
// Hidden commands and options are left out. The `help` subcommand's words name its parent's
// subcommands; the scripts offer them for its first word.
std::vector<CommandEntry> describe_commands(const CLI::App& root);

// `text` on one line: every control character (line feeds and tabs included) becomes a space, so
// that a help text can stand in a one-line description of any shell.
std::string one_line(std::string_view text);

// The key of the choices of argument `name` (an option spelling or a positional's value name) of
// the command `command_key`: the two joined by one space.
std::string value_key(const std::string& command_key, const std::string& name);

// `text` as one word in single quotes for bash and zsh: a quote inside is closed, escaped and
// reopened.
std::string posix_single_quoted(const std::string& text);

// Each of `texts` through `quote`, separated by `separator`.
template <class Quote>
std::string quoted_list(const std::vector<std::string>& texts, Quote quote, std::string_view separator = " ") {
    std::string list;
    for (const std::string& text : texts) {
        if (!list.empty()) list += separator;
        list += quote(text);
    }
    return list;
}

// Every text of `from` through `field`, as a list.
template <class Entry, class Field>
std::vector<std::string> texts_of(const std::vector<Entry>& from, Field field) {
    std::vector<std::string> texts;
    for (const Entry& entry : from) texts.push_back(field(entry));
    return texts;
}

}  // namespace vorq::completions
