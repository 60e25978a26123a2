// The command-line grammar adapter over CLI11. Every command group's owner declares its tree with
// these helpers and reads its parse result with the readers below, so all groups share one set of
// rules: no abbreviations, long options only (a group declares the few short forms it has itself),
// strict numbers, one reading of option values and flags, a `help` subcommand and help-when-empty
// on every group, the version flag and the global --config on every command. An option declared
// secret has its value words reported by the parse, so that the entry overwrites them in the
// process's own arguments, and its value read into a wiping owner; a rejected line's report never
// shows a value typed to a secret option's name, wherever on the line it was typed.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorq/secret.hpp"

namespace vorq {

inline constexpr std::string_view k_version = "3.0.0";
inline constexpr std::string_view k_config_help = "Config file (default: ~/.vorq/vorq.toml)";

// ---- declaring -------------------------------------------------------------------------------

enum class Required { no, yes };

// A new command `word` under `parent` with its about text, the --config option and the version flag.
CLI::App* add_leaf_command(CLI::App& parent, std::string_view word, std::string_view about);
// A new group command: as add_leaf_command, plus "subcommand required" and "help when empty".
// The `help` subcommand is appended by finish_grammar once the group's own subcommands exist.
CLI::App* add_group_command(CLI::App& parent, std::string_view word, std::string_view about);
// Marks an existing command as a group (for builders that receive a command already named).
void make_group(CLI::App& app);

// Positional `id` (shown as ID in upper case). `default_value` makes it optional.
CLI::Option* add_text_positional(CLI::App& app, std::string_view id, std::string_view help,
                                 std::optional<std::string_view> default_value, Required required = Required::no);
// Positional unsigned 64-bit number: optional "+" then digits, at most 18446744073709551615.
CLI::Option* add_u64_positional(CLI::App& app, std::string_view id, std::string_view help,
                                std::optional<std::string_view> default_value, Required required = Required::no);
// Positional restricted to `words` (case-sensitive; no word holds a comma).
CLI::Option* add_choice_positional(CLI::App& app, std::string_view id, std::string_view help,
                                   std::vector<std::string> words, Required required);
// The words a choice argument accepts, in declaration order; empty for any other argument.
std::vector<std::string> accepted_words(const CLI::Option& option);
// Long option --id (underscores become dashes) with one value named ID.
CLI::Option* add_text_option(CLI::App& app, std::string_view id, std::string_view help,
                             std::optional<std::string_view> default_value, Required required = Required::no);
CLI::Option* add_u64_option(CLI::App& app, std::string_view id, std::string_view help,
                            std::optional<std::string_view> default_value, Required required = Required::no);
CLI::Option* add_u16_option(CLI::App& app, std::string_view id, std::string_view help,
                            std::optional<std::string_view> default_value, Required required = Required::no);
// Flag --id without value.
CLI::Option* add_flag(CLI::App& app, std::string_view id, std::string_view help);
// The options that hold secrets, wherever a command declares them: the one list of their names
// (the wallet's hex secret key, its recovery phrase and the phrase's passphrase). A command
// declares one with add_secret_option; the report of a rejected line masks the value typed to any
// of these names, also on a command that has no such option (see parse_words).
enum class SecretOption { secret_key_hex, mnemonic, passphrase };
// The option's id ("secret_key_hex"; --secret-key-hex on the line).
std::string_view secret_option_id(SecretOption option);
// Whether `long_name` (without its dashes: "secret-key-hex") names one of the secret options.
bool is_secret_option_name(std::string_view long_name);

// Long option --id with one value that is a secret (key material, a phrase): as add_text_option,
// and marked as by mark_secret. Read it with take_secret_value.
CLI::Option* add_secret_option(CLI::App& app, SecretOption option, std::string_view help,
                               Required required = Required::no);
// Marks a value-taking option (also one declared with a short form) as holding a secret: the parse
// reports the words that carry its value (see SecretWord). Help shows nothing of the mark. Its long
// name must be one of the secret options' (std::logic_error otherwise), so the list stays whole.
CLI::Option* mark_secret(CLI::Option* option);
bool is_secret_option(const CLI::Option& option);

// Walks a finished tree: appends the `help` subcommand to every command that has subcommands.
void finish_grammar(CLI::App& root);

// ---- reading ---------------------------------------------------------------------------------

// The three reading errors, in the parser's own form.
struct ReadError {
    enum class Kind { missing_argument, missing_subcommand, invalid_subcommand };
    Kind kind;
    std::string text;

    static ReadError missing_argument(std::string_view id);
    static ReadError missing_subcommand();
    static ReadError invalid_subcommand(std::string_view word);
};

template <class T>
class [[nodiscard]] ReadResult {
public:
    ReadResult(T value) : m_v(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
    ReadResult(ReadError error) : m_v(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)
    [[nodiscard]] bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    const ReadError& error() const { return std::get<1>(m_v); }

private:
    std::variant<T, ReadError> m_v;
};

// The matched subcommand of `app` (nullptr when none) with its word.
const CLI::App* matched_subcommand(const CLI::App& app);

// Value of argument `id` (positional ID or option --id): the given value, else its default;
// nullopt when neither exists.
std::optional<std::string> text_value(const CLI::App& app, std::string_view id);
std::optional<std::uint64_t> u64_value(const CLI::App& app, std::string_view id);
std::optional<std::uint16_t> u16_value(const CLI::App& app, std::string_view id);
// True when flag --id was given.
bool flag_value(const CLI::App& app, std::string_view id);
// Value of secret option `option` moved into a wiping owner; the parser's copies of it are wiped,
// so the value stays only there. Nothing when the option was not given.
std::optional<SecretString> take_secret_value(const CLI::App& app, SecretOption option);

// Reads a required text: missing-argument error naming `id` when absent.
ReadResult<std::string> require_text(const CLI::App& app, std::string_view id);
ReadResult<std::uint64_t> require_u64(const CLI::App& app, std::string_view id);

// Strict unsigned decimal: optional "+", digits only, at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);
// Checks a value with that rule, with the messages "cannot parse integer from empty string",
// "invalid digit found in string" and "number too large to fit in target type".
CLI::Validator unsigned_validator(std::uint64_t max);

// ---- parsing ---------------------------------------------------------------------------------

// What the parser decided when it did not produce a parse result.
struct ParserExit {
    enum class Stream { out, err };
    std::string text;   // complete rendering, ends with a newline
    Stream stream;
    int code;           // 0 for help and version, 2 for a rejection
    // The failed value check's own error ("invalid digit found in string", ...) when a value was
    // rejected by a check that has one; the rendering already quotes it after the argument's name.
    std::optional<std::string> cause = std::nullopt;
};

// A word of a command line that carries the value of a secret option: its position among the words
// and the byte of the word where the value starts (0 when the word is the value; after the "=" or
// the short letter when the option word carries it: 6 in "--key=VALUE", 2 in "-kVALUE").
struct SecretWord {
    std::size_t index = 0;
    std::size_t offset = 0;
    bool operator==(const SecretWord&) const = default;
};

// Parses `words` (program name excluded) against `root`. `program` names the program in usage
// lines. Returns nothing on success, else what the parser would print and its exit code.
// Option values: "--id VALUE", "--id=VALUE", "-c VALUE", "-cVALUE" and "-c=VALUE" are the same, and
// VALUE may be the empty text in each of them ("--id=", "-c="). A flag takes no value: "--flag=..."
// and "-f=..." (help and version included) are rejected with code 2.
// `secret_words`, when given, receives the words of `words` that carry values of secret options,
// in every one of those forms, also when the line is rejected. A rejected line also counts the
// values typed to a secret option's name wherever the name takes none ("--passphrase V" or
// "--passphrase=V" on a command without it, a value given to a flag of that name, the name taken
// as another option's value or as a positional): the whole next word (unless it is "--" or an
// option of that command) or the text after "="; and, after any secret value, every word up to
// the next option word or "--", so that a phrase typed without quotes counts whole.
// In the rejection's report every text of those values is shown as "***" wherever it stands as a
// whole (between spaces, quotes, "=", "," or the report's ends), so "--passphrase=V" reads
// "--passphrase=***"; the rest of the report is unchanged, but for the words the parser did not
// expect, which are listed in the order they were typed. The copies of the words made for the
// parse are wiped once it is done.
std::optional<ParserExit> parse_words(CLI::App& root, const std::string& program, std::vector<std::string> words,
                                      std::vector<SecretWord>* secret_words = nullptr);

// Renders a reading error like a parser rejection against `root`.
ParserExit render_read_error(CLI::App& root, const std::string& program, const ReadError& error);

// The help text of `app` as `--help` shows it.
std::string help_text(const CLI::App& app, const std::string& program);

}  // namespace vorq
