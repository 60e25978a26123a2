// The fish script: one function that sets the words of a command ("word<tab>help" lines) and a
// driver registered with `complete -a` that prints the candidates; fish matches them against the
// current token and shows the help beside each.
#include "completions/completion_scripts.hpp"

namespace vorq::completions {

namespace {

// One fish word in single quotes, where only the backslash and the quote are escaped.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Fish treats a backslash inside single quotes as an escape only before another backslash
        // or a quote, so only those two are prefixed: it's becomes 'it\'s'.
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

// Each word with its help as one fish word: 'word'\t'help'.
std::string lines(const std::vector<Word>& words) {
    std::string list;
    for (const Word& word : words) {
        // A space goes only between entries, so an empty list gives an empty string, and the fish
        // `set` that receives it clears the variable.
        if (!list.empty()) list += ' ';
        // The C++ "\\t" writes a backslash and t outside the quotes, which fish reads as a tab
        // joining both quoted parts into one element: word run with help Start gives
        // 'run'\t'Start', read as run<TAB>Start.
        list += quote(word.text) + "\\t" + quote(one_line(word.help));
    }
    return list;
}

// The driver walks the words before the cursor, without the program name. A word after a value
// option is skipped, a known subcommand extends the path and resets the positional count, and any
// other non-option word counts as a positional. For prog run -o out fi with -o taking a value, the
// path becomes prog run, out is skipped and fi completes the first positional. `complete -f` keeps
// fish's own file names out, so files come only from __fish_complete_path.
constexpr std::string_view k_driver = R"script(
# Prints the accepted words of the argument keyed $argv[1], or the file names that complete
# $argv[2] when it accepts any text.
function __@PROG@_offer_value
    if __@PROG@_values $argv[1]
        string join \n -- $__@PROG@_arg_values
    else
        __fish_complete_path $argv[2]
    end
end

function __@PROG@_complete
    set -l words (commandline -opc)
    set -e words[1]
    set -l current (commandline -ct)
    set -l command_path @PROG@
    set -l pending ''
    set -l position 0
    for word in $words
        if test -n "$pending"
            set pending ''
            continue
        end
        __@PROG@_command $command_path
        if string match -q -- '-*' $word
            if contains -- $word $__@PROG@_value_options
                set pending $word
            end
        else if contains -- $word (string split -f1 \t -- $__@PROG@_subcommands)
            set command_path "$command_path $word"
            set position 0
        else
            set position (math $position + 1)
        end
    end
    __@PROG@_command $command_path
    if test -n "$pending"
        __@PROG@_offer_value "$command_path $pending" $current
    else if string match -q -- '-*' $current
        string join \n -- $__@PROG@_options
    else
        string join \n -- $__@PROG@_subcommands
        set -l count (count $__@PROG@_positionals)
        set -l next (math $position + 1)
        if test $next -le $count
            __@PROG@_offer_value "$command_path $__@PROG@_positionals[$next]" $current
        else if test $__@PROG@_repeats = 1 -a $count -gt 0
            __@PROG@_offer_value "$command_path $__@PROG@_positionals[-1]" $current
        end
    end
end

complete -c @PROG@ -f -a '(__@PROG@_complete)'
)script";

}  // namespace

std::string fish_script(const std::vector<CommandEntry>& commands) {
    // commands must not be empty, and neither may its first entry's path; that word names the
    // program in every function and in `complete -c`.
    const std::string program = commands.front().path.front();
    // The function empties every table first, so a path with no branch, or a branch that sets only
    // some tables, offers nothing instead of the previous command's words.
    std::string script = with_program(R"script(# fish completion for @PROG@

# Sets the words of the command whose path is $argv[1]: subcommands and options as "word<tab>help"
# lines, the options that take a value, the positionals' names.
function __@PROG@_command
    set -g __@PROG@_subcommands
    set -g __@PROG@_options
    set -g __@PROG@_value_options
    set -g __@PROG@_positionals
    set -g __@PROG@_repeats 0
)script",
                                      program);
    const std::string var = "__" + program + "_";
    std::string keyword = "if";
    for (const CommandEntry& command : commands) {
        // The quoted key has to equal the driver's command_path: the program name and each
        // subcommand, joined by single spaces.
        script += "    " + keyword + " test \"$argv[1]\" = " + quote(command.key()) + "\n";
        keyword = "else if";
        if (!command.subcommands.empty()) script += "        set " + var + "subcommands " + lines(command.subcommands) + "\n";
        script += "        set " + var + "options " + lines(command.option_words()) + "\n";
        if (const auto value_options = command.value_option_words(); !value_options.empty())
            script += "        set " + var + "value_options " +
                      quoted_list(texts_of(value_options, [](const Word& w) { return w.text; }), quote) + "\n";
        if (!command.positionals.empty())
            script += "        set " + var + "positionals " +
                      quoted_list(texts_of(command.positionals, [](const PositionalEntry& p) { return p.value_name; }),
                                  quote) +
                      "\n";
        if (command.last_positional_repeats()) script += "        set " + var + "repeats 1\n";
    }
    script += with_program(R"script(    end
end

# Sets __@PROG@_arg_values to the accepted words of the argument keyed $argv[1] (command path,
# space, argument name); false when that argument accepts any text.
function __@PROG@_values
    set -g __@PROG@_arg_values
)script",
                           program);
    keyword = "if";
    for (const ChoiceList& list : choice_lists(commands)) {
        script += "    " + keyword + " test \"$argv[1]\" = " + quote(list.key) + "\n";
        script += "        set " + var + "arg_values " + quoted_list(list.words, quote) + "\n";
        keyword = "else if";
    }
    // With no choice list no `if` was opened, so the function is a bare `return 1`. Otherwise the
    // chain gets an else returning 1, the false status that makes the driver offer file names.
    script += keyword == "if" ? "    return 1\n" : "    else\n        return 1\n    end\n";
    script += "end\n";
    script += with_program(k_driver, program);
    return script;
}

}  // namespace vorq::completions
