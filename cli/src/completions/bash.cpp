// The bash script: a `case` table per command and a driver that fills COMPREPLY. bash shows no
// descriptions, so the table holds words only. Uses bash-completion's word splitting and file
// completion when it is loaded, plain COMP_WORDS and readline's file names otherwise.
#include "completions/completion_scripts.hpp"

namespace vorq::completions {

namespace {

// One bash word in single quotes.
std::string quote(const std::string& text) { return posix_single_quoted(text); }

// Each word's text in single quotes, joined by spaces, for a bash array assignment; the help text
// is dropped because bash shows none.
std::string words_of(const std::vector<Word>& words) {
    return quoted_list(texts_of(words, [](const Word& w) { return w.text; }), quote);
}

// Walks words 1 to cword-1, calling _@PROG@_command for the current path before each word so the
// arrays belong to that word's command. A word after a value option is skipped as its value; a
// flag moves nothing; a subcommand word extends the path and resets position. For `vorq wallet new
// --out ` the path becomes "vorq wallet new", --out is pending, and "vorq wallet new --out" has no
// list, so file names are offered.
constexpr std::string_view k_driver = R"script(
# Puts every argument that begins with the current word into COMPREPLY.
_@PROG@_offer() {
    local candidate
    for candidate in "$@"; do
        [[ $candidate == "$cur"* ]] && COMPREPLY+=("$candidate")
    done
}

# Offers the accepted words of the argument keyed $1, or file names when it accepts any text.
_@PROG@_offer_value() {
    if _@PROG@_values "$1"; then
        _@PROG@_offer "${arg_values[@]}"
    elif declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o default 2>/dev/null
    fi
}

# True when $1 is one of the other arguments.
_@PROG@_contains() {
    local word=$1
    shift
    local candidate
    for candidate in "$@"; do [[ $candidate == "$word" ]] && return 0; done
    return 1
}

_@PROG@() {
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]}
    fi
    local cmd_subcommands cmd_options cmd_value_options cmd_positionals cmd_repeats arg_values
    local path=@PROG@ pending= position=0 word i
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -n $pending ]]; then
            pending=
            continue
        fi
        _@PROG@_command "$path"
        if [[ $word == -* ]]; then
            _@PROG@_contains "$word" "${cmd_value_options[@]}" && pending=$word
        elif _@PROG@_contains "$word" "${cmd_subcommands[@]}"; then
            path+=" $word" position=0
        else
            position=$((position + 1))
        fi
    done
    _@PROG@_command "$path"
    COMPREPLY=()
    if [[ -n $pending ]]; then
        _@PROG@_offer_value "$path $pending"
    elif [[ $cur == -* ]]; then
        _@PROG@_offer "${cmd_options[@]}"
    else
        _@PROG@_offer "${cmd_subcommands[@]}"
        if ((position < ${#cmd_positionals[@]})); then
            _@PROG@_offer_value "$path ${cmd_positionals[position]}"
        elif ((cmd_repeats)); then
            _@PROG@_offer_value "$path ${cmd_positionals[-1]}"
        fi
    fi
}

complete -F _@PROG@ @PROG@
)script";

}  // namespace

// `commands` must not be empty: the program name is the first word of the first entry, which
// describe_commands makes the root.
std::string bash_script(const std::vector<CommandEntry>& commands) {
    const std::string program = commands.front().path.front();
    // Every array is reset before the case so a command without, say, positionals does not keep
    // the previous command's.
    std::string script = with_program(R"script(# bash completion for @PROG@

# Sets the words of the command whose path is $1.
_@PROG@_command() {
    cmd_subcommands=() cmd_options=() cmd_value_options=() cmd_positionals=() cmd_repeats=0
    case "$1" in
)script",
                                      program);
    // One case branch per command, keyed by its path text; empty subcommand, value-option and
    // positional arrays are not written because the reset already cleared them, while cmd_options
    // is always written.
    for (const CommandEntry& command : commands) {
        script += "        " + quote(command.key()) + ")\n";
        if (!command.subcommands.empty()) script += "            cmd_subcommands=(" + words_of(command.subcommands) + ")\n";
        script += "            cmd_options=(" + words_of(command.option_words()) + ")\n";
        if (const auto value_options = command.value_option_words(); !value_options.empty())
            script += "            cmd_value_options=(" + words_of(value_options) + ")\n";
        if (!command.positionals.empty())
            script += "            cmd_positionals=(" +
                      quoted_list(texts_of(command.positionals, [](const PositionalEntry& p) { return p.value_name; }),
                                  quote) +
                      ")\n";
        // Lets the driver keep offering the last positional's values once position passes the
        // number of positionals.
        if (command.last_positional_repeats()) script += "            cmd_repeats=1\n";
        script += "            ;;\n";
    }
    script += with_program(R"script(    esac
}

# Sets arg_values to the accepted words of the argument keyed $1 (command path, space, argument name);
# false when that argument accepts any text.
_@PROG@_values() {
    arg_values=()
    case "$1" in
)script",
                           program);
    // Each key is the command path, a space and the option spelling or positional name, the same
    // text the driver builds before calling _@PROG@_values.
    for (const ChoiceList& list : choice_lists(commands))
        script += "        " + quote(list.key) + ") arg_values=(" + quoted_list(list.words, quote) + ") ;;\n";
    // The catch-all returns false, so _@PROG@_offer_value falls back to file names for any
    // argument without a list.
    script += "        *) return 1 ;;\n    esac\n}\n";
    // The driver comes last and ends with the `complete -F` line that registers the program.
    script += with_program(k_driver, program);
    return script;
}

}  // namespace vorq::completions
