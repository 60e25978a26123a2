// The zsh script: a `case` table per command and a driver over the completion system's `words` and
// CURRENT that offers words with their help through _describe. It works both as an autoloaded
// `_vorq` in $fpath and when sourced after compinit.
#include "completions/completion_scripts.hpp"

namespace vorq::completions {

namespace {

// One zsh word in single quotes.
std::string quote(const std::string& text) { return posix_single_quoted(text); }

std::string texts(const std::vector<Word>& words) {
    // Words only; helps below gives their descriptions in the same order.
    return quoted_list(texts_of(words, [](const Word& w) { return w.text; }), quote);
}

std::string helps(const std::vector<Word>& words) {
    return quoted_list(texts_of(words, [](const Word& w) { return one_line(w.help); }), quote);
}

// The describe helper turns word a:b with help c\d into a\:b:c\\d. In the driver, words[1] is the
// program, so the loop covers words 2 to CURRENT-1, the ones before the word being completed. (Ie)
// gives the 1-based index of an exact match, or 0. cmd_position counts from 0, so +1 picks the
// array element. cmd_ret becomes 0 once something is offered. When autoloaded from $fpath the body
// runs as _@PROG@ and calls itself; when sourced, it registers with compdef.
constexpr std::string_view k_driver = R"script(
# Offers the words in the array named $3 with the descriptions in the array named $4, as $2 under
# the tag $1. _describe reads "word:description" with backslash escapes, so both parts get them.
_@PROG@_describe() {
    local -a described
    local -i n
    for (( n = 1; n <= ${#${(P)3}}; n++ )); do
        described+=("${${${(P)3}[n]//\\/\\\\}//:/\\:}:${${(P)4}[n]//\\/\\\\}")
    done
    _describe -t $1 $2 described
}

# Offers the accepted words of the argument keyed $1, named $2, or file names when it accepts any text.
_@PROG@_offer_value() {
    local -a expl
    if _@PROG@_values $1; then
        _wanted values expl "$2" compadd -a arg_values
    else
        _description files expl "$2"
        _files "${expl[@]}"
    fi
}

_@PROG@() {
    local -a cmd_subcommands cmd_subcommand_help cmd_options cmd_option_help cmd_value_options cmd_value_names
    local -a cmd_positionals cmd_positional_help arg_values
    local -i cmd_i cmd_n cmd_position=0 cmd_repeats=0 cmd_ret=1
    local cmd_path=@PROG@ cmd_pending= cmd_word
    for (( cmd_i = 2; cmd_i < CURRENT; cmd_i++ )); do
        cmd_word=${words[cmd_i]}
        if [[ -n $cmd_pending ]]; then
            cmd_pending=
            continue
        fi
        _@PROG@_command $cmd_path
        if [[ $cmd_word == -* ]]; then
            (( ${cmd_value_options[(Ie)$cmd_word]} )) && cmd_pending=$cmd_word
        elif (( ${cmd_subcommands[(Ie)$cmd_word]} )); then
            cmd_path+=" $cmd_word"
            cmd_position=0
        else
            cmd_position+=1
        fi
    done
    _@PROG@_command $cmd_path
    if [[ -n $cmd_pending ]]; then
        cmd_n=${cmd_value_options[(Ie)$cmd_pending]}
        _@PROG@_offer_value "$cmd_path $cmd_pending" "${cmd_value_names[cmd_n]}"
    elif [[ $PREFIX == -* ]]; then
        _@PROG@_describe options option cmd_options cmd_option_help
    else
        (( ${#cmd_subcommands} )) && _@PROG@_describe commands command cmd_subcommands cmd_subcommand_help && cmd_ret=0
        # The positional's help names its values, or else its value name.
        cmd_n=0
        if (( cmd_position < ${#cmd_positionals} )); then
            cmd_n=$(( cmd_position + 1 ))
        elif (( cmd_repeats )); then
            cmd_n=${#cmd_positionals}
        fi
        if (( cmd_n )); then
            _@PROG@_offer_value "$cmd_path ${cmd_positionals[cmd_n]}" \
                "${cmd_positional_help[cmd_n]:-${cmd_positionals[cmd_n]}}" && cmd_ret=0
        fi
        return cmd_ret
    fi
}

if [[ ${funcstack[1]} == _@PROG@ ]]; then
    _@PROG@ "$@"
else
    compdef _@PROG@ @PROG@
fi
)script";

}  // namespace

std::string zsh_script(const std::vector<CommandEntry>& commands) {
    // commands must not be empty, and neither may its first entry's path; that word names the
    // program in every function and in compdef.
    const std::string program = commands.front().path.front();
    // #compdef names the command for autoloading; the function resets every table before the case,
    // so an unmatched path offers nothing.
    std::string script = with_program(R"script(#compdef @PROG@

# Sets the words of the command whose path is $1, with their descriptions.
_@PROG@_command() {
    cmd_subcommands=() cmd_subcommand_help=() cmd_options=() cmd_option_help=() cmd_value_options=() cmd_value_names=()
    cmd_positionals=() cmd_positional_help=() cmd_repeats=0
    case $1 in
)script",
                                      program);
    for (const CommandEntry& command : commands) {
        // The pattern is quoted, so a path containing spaces matches as literal text.
        script += "        (" + quote(command.key()) + ")\n";
        if (!command.subcommands.empty()) {
            script += "            cmd_subcommands=(" + texts(command.subcommands) + ")\n";
            script += "            cmd_subcommand_help=(" + helps(command.subcommands) + ")\n";
        }
        const auto options = command.option_words();
        script += "            cmd_options=(" + texts(options) + ")\n";
        script += "            cmd_option_help=(" + helps(options) + ")\n";
        if (const auto value_options = command.value_option_words(); !value_options.empty()) {
            script += "            cmd_value_options=(" + texts(value_options) + ")\n";
            // The value option's help serves as its value name. It stays index-aligned with
            // cmd_value_options, so the (Ie) index of a pending option picks its name.
            script += "            cmd_value_names=(" + helps(value_options) + ")\n";
        }
        if (!command.positionals.empty()) {
            script += "            cmd_positionals=(" +
                      quoted_list(texts_of(command.positionals, [](const PositionalEntry& p) { return p.value_name; }),
                                  quote) +
                      ")\n";
            // Parallel to cmd_positionals; an empty help makes the driver fall back to the value
            // name.
            script += "            cmd_positional_help=(" +
                      quoted_list(
                          texts_of(command.positionals, [](const PositionalEntry& p) { return one_line(p.help); }),
                          quote) +
                      ")\n";
        }
        if (command.last_positional_repeats()) script += "            cmd_repeats=1\n";
        script += "            ;;\n";
    }
    script += with_program(R"script(    esac
}

# Sets arg_values to the accepted words of the argument keyed $1 (command path, space, argument name);
# false when that argument accepts any text.
_@PROG@_values() {
    arg_values=()
    case $1 in
)script",
                           program);
    // Each choice list becomes one case branch, keyed by command path, a space and the argument
    // name.
    for (const ChoiceList& list : choice_lists(commands))
        script += "        (" + quote(list.key) + ") arg_values=(" + quoted_list(list.words, quote) + ") ;;\n";
    // The catch-all is always written, so with no lists the function just returns 1 and the driver
    // offers files.
    script += "        (*) return 1 ;;\n    esac\n}\n";
    script += with_program(k_driver, program);
    return script;
}

}  // namespace vorq::completions
