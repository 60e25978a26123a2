// The elvish script: the command table as maps, built once inside the closure that becomes the
// program's argument completer, so nothing else lands in the operator's namespace. The completer
// puts out only candidates that begin with the word being completed, with their help in the
// candidate's display.
#include "completions/completion_scripts.hpp"

namespace vorq::completions {

namespace {

// One elvish word in single quotes, where a quote is written twice.
std::string quote(const std::string& text) {
    // Elvish single-quoted strings have no escapes; a quote inside is doubled, so it's becomes
    // 'it''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// [ [word help] ... ]
std::string pairs(const std::vector<Word>& words) {
    std::string list;
    // Help goes through one_line so a line feed cannot break the candidate's display; each pair
    // starts with a space, giving [ ['a' 'b'] ].
    for (const Word& word : words) list += " [" + quote(word.text) + " " + quote(one_line(word.help)) + "]";
    return list.empty() ? "[]" : "[" + list + " ]";
}

// A plain list of quoted texts such as ['-o' '--out']; an empty input gives [].
std::string words(const std::vector<std::string>& texts) { return "[" + quoted_list(texts, quote) + "]"; }

// The completer receives every word with the one being completed last, so the loop covers indices
// 1 to count-2. A word after a value option is skipped as its value; a subcommand word extends
// command-path and resets position; any other non-option word advances position. Choice words are
// offered with empty help, so they are put as plain strings. The final "})" closes the closure
// opened by elvish_script and the output capture whose value becomes the completer.
constexpr std::string_view k_driver = R"script(
    put {|@words|
        var current = $words[-1]
        fn offer {|word help|
            if (str:has-prefix $word $current) {
                if (==s $help '') {
                    put $word
                } else {
                    edit:complex-candidate $word &display=$word'  '$help
                }
            }
        }
        # The accepted words of the argument keyed $key, or file names when it accepts any text.
        fn offer-value {|key|
            if (has-key $choices $key) {
                for word $choices[$key] { offer $word '' }
            } else {
                edit:complete-filename $current
            }
        }
        var command-path = '@PROG@'
        var pending = ''
        var position = (num 0)
        for i [(range 1 (- (count $words) 1))] {
            var word = $words[$i]
            if (!=s $pending '') {
                set pending = ''
                continue
            }
            var command = $commands[$command-path]
            if (str:has-prefix $word -) {
                if (has-value $command[value-options] $word) {
                    set pending = $word
                }
            } elif (has-value [(for s $command[subcommands] { put $s[0] })] $word) {
                set command-path = $command-path' '$word
                set position = (num 0)
            } else {
                set position = (+ $position 1)
            }
        }
        var command = $commands[$command-path]
        var positionals = $command[positionals]
        if (!=s $pending '') {
            offer-value $command-path' '$pending
        } elif (str:has-prefix $current -) {
            for o $command[options] { offer $o[0] $o[1] }
        } else {
            for s $command[subcommands] { offer $s[0] $s[1] }
            if (< $position (count $positionals)) {
                offer-value $command-path' '$positionals[$position]
            } elif (and $command[repeats] (> (count $positionals) 0)) {
                offer-value $command-path' '$positionals[-1]
            }
        }
    }
})
)script";

}  // namespace

// `commands` must not be empty: the program name is the first word of the root entry. The table is
// a map keyed by command path, each value a map of the five fields the driver reads.
std::string elvish_script(const std::vector<CommandEntry>& commands) {
    const std::string program = commands.front().path.front();
    std::string script = with_program(R"script(# elvish completion for @PROG@
use str

set edit:completion:arg-completer[@PROG@] = ({
    var commands = [
)script",
                                      program);
    for (const CommandEntry& command : commands) {
        script += "        &" + quote(command.key()) + "=[\n";
        script += "            &subcommands=" + pairs(command.subcommands) + "\n";
        script += "            &options=" + pairs(command.option_words()) + "\n";
        script += "            &value-options=" +
                  words(texts_of(command.value_option_words(), [](const Word& w) { return w.text; })) + "\n";
        script += "            &positionals=" +
                  words(texts_of(command.positionals, [](const PositionalEntry& p) { return p.value_name; })) + "\n";
        // Elvish booleans are written $true and $false; the driver tests this field with `and`.
        script += std::string("            &repeats=") + (command.last_positional_repeats() ? "$true" : "$false") + "\n";
        script += "        ]\n";
    }
    // An empty map is written [&]; a map with entries [&key=value ...].
    const auto lists = choice_lists(commands);
    // With no lists, "[&" here and "]" below together write the empty map.
    script += lists.empty() ? "    ]\n    var choices = [&" : "    ]\n    var choices = [\n";
    for (const ChoiceList& list : lists) script += "        &" + quote(list.key) + "=" + words(list.words) + "\n";
    script += lists.empty() ? "]" : "    ]";
    // The driver holds the completer body that reads `commands` and `choices` from the enclosing
    // closure, so it must follow both maps.
    script += with_program(k_driver, program);
    return script;
}

}  // namespace vorq::completions
