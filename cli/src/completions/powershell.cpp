// The PowerShell script: a native argument completer whose script block holds the command table
// (ordinal, case-sensitive dictionaries, as the grammar is) and returns CompletionResult objects
// with the help as tool tip. An argument that accepts any text gets no candidates, so PowerShell
// falls back to its own file names.
#include "completions/completion_scripts.hpp"

namespace vorq::completions {

namespace {

// One PowerShell word in single quotes. PowerShell ends a single-quoted string at any of its four
// single-quote characters; each is escaped by writing it twice.
std::string quote(const std::string& text) {
    // Each entry is a UTF-8 byte sequence: the ASCII apostrophe is one byte, the others are
    // several.
    static constexpr std::string_view k_single_quotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
    std::string out = "'";
    std::string_view rest(text);
    while (!rest.empty()) {
        // By default one byte is copied as is, so other multi-byte characters pass through byte by
        // byte; when the rest starts with a listed quote, its whole sequence becomes the piece.
        std::string_view piece = rest.substr(0, 1);
        for (std::string_view single_quote : k_single_quotes)
            if (rest.starts_with(single_quote)) piece = single_quote;
        out += piece;
        // A piece longer than one byte can only be a listed quote, so every quote is written
        // twice: it's becomes 'it''s'.
        if (piece.size() > 1 || piece == "'") out += piece;
        rest.remove_prefix(piece.size());
    }
    return out + "'";
}

// An empty list gives @(), an array whose Count is 0, which the driver's loops and index checks
// rely on.
std::string array(const std::vector<std::string>& texts) { return "@(" + quoted_list(texts, quote, ", ") + ")"; }

std::vector<std::string> texts(const std::vector<Word>& words) {
    return texts_of(words, [](const Word& w) { return w.text; });
}

// Same order as texts, so index i of the help array belongs to index i of the word array.
std::vector<std::string> helps(const std::vector<Word>& words) {
    return texts_of(words, [](const Word& w) { return one_line(w.help); });
}

// Only elements ending before the cursor count; a plain string constant gives its unquoted Value,
// anything else its source text. The walk matches the fish and zsh drivers. $offer filters the
// candidates itself, keeping those that start with the current word under ordinal comparison. An
// empty help falls back to the word, so each result carries a tool tip.
constexpr std::string_view k_driver = R"script(
    $words = @(foreach ($element in $commandAst.CommandElements) {
        if ($element.Extent.EndOffset -lt $cursorPosition) {
            if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
                $element.Value
            } else {
                $element.Extent.Text
            }
        }
    })
    $commandPath = '@PROG@'
    $pending = $null
    $position = 0
    foreach ($word in ($words | Select-Object -Skip 1)) {
        if ($null -ne $pending) {
            $pending = $null
            continue
        }
        $command = $commands[$commandPath]
        if ($word.StartsWith('-')) {
            if ($command.ValueOptions -ccontains $word) { $pending = $word }
        } elseif ($command.Subcommands -ccontains $word) {
            $commandPath = "$commandPath $word"
            $position = 0
        } else {
            $position++
        }
    }

    $current = "$wordToComplete"
    $command = $commands[$commandPath]
    $candidates = [System.Collections.Generic.List[System.Management.Automation.CompletionResult]]::new()
    $offer = {
        param($text, $help, $type)
        if ($text.StartsWith($current, [System.StringComparison]::Ordinal)) {
            if (-not $help) { $help = $text }
            $candidates.Add([System.Management.Automation.CompletionResult]::new($text, $text, $type, $help))
        }
    }
    # The accepted words of the argument keyed $key; none (PowerShell's file names) for any text.
    $offerValue = {
        param($key)
        if ($choices.ContainsKey($key)) {
            foreach ($value in $choices[$key]) { & $offer $value $value 'ParameterValue' }
        }
    }
    if ($null -ne $pending) {
        & $offerValue "$commandPath $pending"
    } elseif ($current.StartsWith('-')) {
        for ($i = 0; $i -lt $command.Options.Count; $i++) {
            & $offer $command.Options[$i] $command.OptionHelp[$i] 'ParameterName'
        }
    } else {
        for ($i = 0; $i -lt $command.Subcommands.Count; $i++) {
            & $offer $command.Subcommands[$i] $command.SubcommandHelp[$i] 'ParameterValue'
        }
        if ($position -lt $command.Positionals.Count) {
            & $offerValue "$commandPath $($command.Positionals[$position])"
        } elseif ($command.Repeats -and $command.Positionals.Count -gt 0) {
            & $offerValue "$commandPath $($command.Positionals[-1])"
        }
    }
    $candidates
}
)script";

}  // namespace

std::string powershell_script(const std::vector<CommandEntry>& commands) {
    const std::string program = commands.front().path.front();
    // The Ordinal comparer makes command lookups case-sensitive, unlike a hashtable literal, whose
    // keys ignore case.
    std::string script = with_program(R"script(# PowerShell completion for @PROG@

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $commands = [System.Collections.Generic.Dictionary[string, hashtable]]::new([System.StringComparer]::Ordinal)
)script",
                                      program);
    for (const CommandEntry& command : commands) {
        // Computed once, so Options and OptionHelp come from the same list and stay index-aligned.
        const auto options = command.option_words();
        script += "    $commands[" + quote(command.key()) + "] = @{\n";
        script += "        Subcommands = " + array(texts(command.subcommands)) + "\n";
        script += "        SubcommandHelp = " + array(helps(command.subcommands)) + "\n";
        script += "        Options = " + array(texts(options)) + "\n";
        script += "        OptionHelp = " + array(helps(options)) + "\n";
        script += "        ValueOptions = " + array(texts(command.value_option_words())) + "\n";
        script += "        Positionals = " +
                  array(texts_of(command.positionals, [](const PositionalEntry& p) { return p.value_name; })) + "\n";
        // std::string is needed on the left because a string literal plus a const char* would not
        // concatenate.
        script += std::string("        Repeats = ") + (command.last_positional_repeats() ? "$true" : "$false") + "\n";
        script += "    }\n";
    }
    script += "    $choices = [System.Collections.Generic.Dictionary[string, string[]]]::new([System.StringComparer]::Ordinal)\n";
    for (const ChoiceList& list : choice_lists(commands))
        script += "    $choices[" + quote(list.key) + "] = " + array(list.words) + "\n";
    // The driver text ends with the brace that closes the script block opened above.
    script += with_program(k_driver, program);
    return script;
}

}  // namespace vorq::completions
