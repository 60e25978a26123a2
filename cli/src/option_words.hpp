// The option words of a command line, read against a command tree before the parser sees them.
// The parser drops the "=" of an empty attached value (`--memo=` then waits for the next word),
// keeps the "=" of a short option in its value (`-w=x` gives "=x") and hands a flag the text after
// its "=" (`--force=yes` counts as `--force`). The adapter therefore walks the words the way the
// parser does (same subcommand, positional and value rules) and hands it a canonical line:
//   --id=VALUE   stays as it is; `--id=` becomes `--id` and the empty word;
//   -c=VALUE     becomes `-c` and VALUE (so `-c=` gives the empty value);
//   a flag written with "=" (`--flag=...`, `-f=...`, help and version included) is refused.
// Words that the parser takes as values or positionals are passed on unchanged, whatever they hold.
// The same walk finds the words that carry values of secret options, the values typed to a
// secret option's name wherever that name takes none, and the words after either, up to the next
// option word, that a phrase typed without quotes spreads over.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "grammar.hpp"
#include "vorq/secret.hpp"

namespace vorq {

// A flag given a value: the command it belongs to and the rejection message.
struct OptionWordRejection {
    const CLI::App* app;
    std::string message;
};

struct OptionWords {
    std::vector<std::string> words;        // the canonical form, for the parser
    std::vector<SecretWord> secret_words;  // values of the secret options of the commands reached
    // The rest of what a secret option's name carries, for a rejected line only:
    //  - where the name takes no value (the command has no such option or a flag of that name, or
    //    "--name" stands as another option's value, in a word of its own or attached to that
    //    option's name as in "--out=--name" and "-o--name", a positional or an unexpected word):
    //    the text after "=" of "--name=V", or else the word after the one holding "--name" unless
    //    the command reads that one as an option of its own or "--";
    //  - after that value, or after the words a secret option of the command took, every word up
    //    to the next option word or "--" (an unquoted phrase: `--mnemonic w1 w2 ...`).
    // The parser rejects most such lines; a line it accepts keeps those words as they are.
    std::vector<SecretWord> stray_secret_words;
    std::vector<SecretString> secret_texts;        // the values of both kinds, for a rejection's report
    std::optional<OptionWordRejection> rejection;  // the first flag given a value
};

// `words` (program name excluded) in the canonical form for `root`, the words among them that carry
// values of secret options (both kinds, with their texts), and the first flag given a value (the
// walk goes on past it, so that secret values after it are found too). The walk's own copies of the
// words are wiped.
OptionWords canonical_option_words(const CLI::App& root, std::vector<std::string> words);

}  // namespace vorq
