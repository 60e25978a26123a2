#include "grammar.hpp"

#include "config/config_text.hpp"
#include "option_words.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace vorq {

namespace {

// Name of the validator that restricts a choice argument to its words.
constexpr std::string_view k_choice_check = "choices";
// Name of the check that marks an option whose value is a secret; it accepts every value.
constexpr std::string_view k_secret_mark = "secret";

// The secret options' ids, in the order of SecretOption: the one place their names are written.
constexpr std::array<std::pair<SecretOption, std::string_view>, 3> k_secret_options = {{
    {SecretOption::secret_key_hex, "secret_key_hex"},
    {SecretOption::mnemonic, "mnemonic"},
    {SecretOption::passphrase, "passphrase"},
}};

// What a report shows in place of a secret value.
constexpr std::string_view k_secret_mask = "***";

// Thrown by a group's pre-parse hook when the group is named with nothing after it.
struct GroupHelpRequested {
    const CLI::App* app;
};

std::string upper(std::string_view id) {
    std::string s(id);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The name of option `id` as the parser holds it, without dashes: underscores become dashes.
std::string long_name_of(std::string_view id) {
    std::string s(id);
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

std::string long_name(std::string_view id) { return "--" + long_name_of(id); }

void add_common(CLI::App& app) {
    app.add_option("--config")->description(std::string(k_config_help))->type_name("CONFIG");
    app.set_version_flag("-V,--version", "vorq " + std::string(k_version), "Print version");
}

// Full command path of `app` for usage lines, with the root named `program`.
std::string command_path(const CLI::App& app, const std::string& program) {
    std::vector<std::string> names;
    for (const CLI::App* a = &app; a != nullptr; a = a->get_parent()) names.push_back(a->get_name());
    names.back() = program;
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += ' ';
        path += *it;
    }
    return path;
}

const CLI::App* deepest_selected(const CLI::App& root) {
    const CLI::App* app = &root;
    while (true) {
        const auto subs = app->get_subcommands();
        if (subs.empty()) return app;
        app = subs.front();
    }
}

CLI::Option* find_argument(const CLI::App& app, std::string_view id) {
    auto& mutable_app = const_cast<CLI::App&>(app);  // CLI11 lookups are not const-qualified
    if (CLI::Option* opt = mutable_app.get_option_no_throw(upper(id))) return opt;
    return mutable_app.get_option_no_throw(long_name(id));
}

CLI::Option* positional(CLI::App& app, std::string_view id, std::string_view help,
                        std::optional<std::string_view> default_value, Required required) {
    CLI::Option* opt = app.add_option(upper(id))->description(std::string(help));
    opt->type_name("");
    if (default_value) opt->default_str(std::string(*default_value));
    if (required == Required::yes) opt->required();
    return opt;
}

CLI::Option* option(CLI::App& app, std::string_view id, std::string_view help,
                    std::optional<std::string_view> default_value, Required required) {
    CLI::Option* opt = app.add_option(long_name(id))->description(std::string(help));
    opt->type_name(upper(id));
    if (default_value) opt->default_str(std::string(*default_value));
    if (required == Required::yes) opt->required();
    return opt;
}

std::string usage_of(const CLI::App& app, const std::string& program) {
    static const CLI::Formatter formatter;
    return formatter.make_usage(&app, command_path(app, program));
}

// The characters that end a word quoted in a parser's message: the separator of the unexpected
// words, the quotes around a value, the "=" of an attached value, the comma of a list.
constexpr std::string_view k_quoted_word_ends = " '\"=,";

bool ends_quoted_word(char c) { return k_quoted_word_ends.find(c) != std::string_view::npos; }

// The texts of `secrets` that masking looks for: the non-empty ones, each once, longer texts
// first, so that a text inside another one does not leave the longer one half shown.
std::vector<std::string_view> mask_order(const std::vector<SecretString>& secrets) {
    std::vector<std::string_view> texts;
    for (const SecretString& secret : secrets)
        if (!secret.empty()) texts.push_back(secret.view());
    std::sort(texts.begin(), texts.end(), [](std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

// `message` with every whole occurrence of each of `texts` (in mask_order: one that starts and
// ends at the message's ends or at a character that ends a quoted word) replaced by the mask.
std::string masked_with(std::string message, const std::vector<std::string_view>& texts) {
    std::string out;
    for (const std::string_view text : texts) {
        std::size_t from = 0;
        while (from < message.size()) {
            const std::size_t at = message.find(text, from);
            if (at == std::string::npos) break;
            const std::size_t end = at + text.size();
            const bool starts_whole = at == 0 || ends_quoted_word(message[at - 1]) || ends_quoted_word(text.front());
            const bool ends_whole =
                end == message.size() || ends_quoted_word(message[end]) || ends_quoted_word(text.back());
            if (!starts_whole || !ends_whole) {
                from = at + 1;
                continue;
            }
            out.assign(message, 0, at);
            out += k_secret_mask;
            out.append(message, end);
            secure_wipe(message);
            message.swap(out);
            from = at + k_secret_mask.size();
        }
    }
    return message;
}

// `message` with every whole occurrence of each secret text replaced by the mask (masked_with).
std::string masked(std::string message, const std::vector<SecretString>& secrets) {
    return masked_with(std::move(message), mask_order(secrets));
}

// The parser's report of the words it did not expect, made again in the order they were typed (the
// parser lists them last word first) and with each word masked on its own, so that no word of the
// report's own text is taken for a secret. The words are those of the first command, from the
// root down, that has words left over: the one the parser reports.
std::string unexpected_words_message(const CLI::App& root, const std::string& reported,
                                     const std::vector<SecretString>& secrets) {
    const std::vector<std::string_view> texts = mask_order(secrets);
    // A word without a character that ends a quoted word holds a secret text only as the whole
    // word: such words, most of a long line, are looked up instead of searched.
    const std::unordered_set<std::string_view> whole_texts(texts.begin(), texts.end());
    for (const CLI::App* app = &root; app != nullptr; app = matched_subcommand(*app)) {
        std::vector<std::string> words = app->remaining(false);
        if (words.empty()) continue;
        std::string message = words.size() > 1 ? "The following arguments were not expected:"
                                               : "The following argument was not expected:";
        for (std::string& word : words) {
            if (word.find_first_of(k_quoted_word_ends) != std::string::npos) {
                word = masked_with(std::move(word), texts);
            } else if (whole_texts.contains(word)) {
                secure_wipe(word);
                word = k_secret_mask;
            }
            message += ' ' + word;
            secure_wipe(word);
        }
        return message;
    }
    return masked_with(reported, texts);
}

ParserExit rejection(const CLI::App& app, const std::string& program, const std::string& message) {
    std::string text = "error: " + message + "\n\n" + usage_of(app, program);
    if (text.back() != '\n') text += '\n';
    text += "\nFor more information, try '--help'.\n";
    return {text, ParserExit::Stream::err, 2};
}

// The own error of a failed value check, read from the parser's message, which is the argument's
// name, ": " and the check's message. Only the strict unsigned checks have one.
std::optional<std::string> value_check_cause(std::string_view message) {
    for (const ParseUnsignedError error :
         {ParseUnsignedError::empty, ParseUnsignedError::invalid_digit, ParseUnsignedError::too_large}) {
        const std::string own(unsigned_error_message(error));
        if (message.ends_with(": " + own)) return own;
    }
    return std::nullopt;
}

// Wipes every text of a list of command-line words when it goes, however the parse ends.
class WipedOnExit {
public:
    explicit WipedOnExit(std::vector<std::string>& words) : m_words(words) {}
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;
    ~WipedOnExit() {
        for (std::string& word : m_words) secure_wipe(word);
    }

private:
    std::vector<std::string>& m_words;
};

// The `help` subcommand: prints the help of the command named by its words.
std::optional<ParserExit> run_help_subcommand(const CLI::App& help_app, const std::string& program,
                                              const std::vector<SecretString>& secrets) {
    const CLI::App* target = help_app.get_parent();
    CLI::Option* words = const_cast<CLI::App&>(help_app).get_option_no_throw("COMMAND");
    if (words != nullptr) {
        for (const std::string& word : words->results()) {
            const CLI::App* next = nullptr;
            for (const CLI::App* sub : target->get_subcommands([](const CLI::App*) { return true; }))
                if (sub->get_name() == word && word != "help") next = sub;
            if (next == nullptr)
                return rejection(*target, program, masked("unrecognized subcommand '" + word + "'", secrets));
            target = next;
        }
    }
    return ParserExit{help_text(*target, program), ParserExit::Stream::out, 0};
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    std::uint64_t value = 0;
    if (parse_unsigned_decimal(text, max, value) != ParseUnsignedError::none) return std::nullopt;
    return value;
}

CLI::Validator unsigned_validator(std::uint64_t max) {
    return CLI::Validator(
        [max](std::string& value) {
            std::uint64_t number = 0;
            return std::string(unsigned_error_message(parse_unsigned_decimal(value, max, number)));
        },
        "", "unsigned");
}

CLI::App* add_leaf_command(CLI::App& parent, std::string_view word, std::string_view about) {
    CLI::App* app = parent.add_subcommand(std::string(word), std::string(about));
    add_common(*app);
    return app;
}

void make_group(CLI::App& app) {
    app.require_subcommand(1);
    CLI::App* self = &app;
    app.preparse_callback([self](std::size_t remaining) {
        if (remaining == 0) throw GroupHelpRequested{self};
    });
}

CLI::App* add_group_command(CLI::App& parent, std::string_view word, std::string_view about) {
    CLI::App* app = add_leaf_command(parent, word, about);
    make_group(*app);
    return app;
}

CLI::Option* add_text_positional(CLI::App& app, std::string_view id, std::string_view help,
                                 std::optional<std::string_view> default_value, Required required) {
    return positional(app, id, help, default_value, required);
}

CLI::Option* add_u64_positional(CLI::App& app, std::string_view id, std::string_view help,
                                std::optional<std::string_view> default_value, Required required) {
    return positional(app, id, help, default_value, required)->check(unsigned_validator(UINT64_MAX));
}

CLI::Option* add_choice_positional(CLI::App& app, std::string_view id, std::string_view help,
                                   std::vector<std::string> words, Required required) {
    // The check carries the words in its description ("{a,b,c}", as help shows them), so that
    // accepted_words can read them back from the finished tree.
    std::string listed;
    for (const std::string& word : words) listed += (listed.empty() ? "" : ",") + word;
    CLI::Validator check = CLI::IsMember(std::move(words));
    check.name(std::string(k_choice_check)).description("{" + listed + "}");
    return positional(app, id, help, std::nullopt, required)->check(std::move(check));
}

std::vector<std::string> accepted_words(const CLI::Option& option) {
    // CLI11 looks validators up through a non-const member only, and throws for an unknown name.
    std::string listed;
    try {
        listed = const_cast<CLI::Option&>(option).get_validator(std::string(k_choice_check))->get_description();
    } catch (const CLI::OptionNotFound&) {
        return {};
    }
    std::vector<std::string> words;
    if (listed.size() < 2) return words;
    std::string_view rest(listed);
    rest = rest.substr(1, rest.size() - 2);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        words.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return words;
}

CLI::Option* add_text_option(CLI::App& app, std::string_view id, std::string_view help,
                             std::optional<std::string_view> default_value, Required required) {
    return option(app, id, help, default_value, required);
}

CLI::Option* add_u64_option(CLI::App& app, std::string_view id, std::string_view help,
                            std::optional<std::string_view> default_value, Required required) {
    return option(app, id, help, default_value, required)->check(unsigned_validator(UINT64_MAX));
}

CLI::Option* add_u16_option(CLI::App& app, std::string_view id, std::string_view help,
                            std::optional<std::string_view> default_value, Required required) {
    return option(app, id, help, default_value, required)->check(unsigned_validator(UINT16_MAX));
}

CLI::Option* add_flag(CLI::App& app, std::string_view id, std::string_view help) {
    return app.add_flag(long_name(id))->description(std::string(help));
}

std::string_view secret_option_id(SecretOption option) {
    for (const auto& [known, id] : k_secret_options)
        if (known == option) return id;
    return {};
}

bool is_secret_option_name(std::string_view long_name) {
    return std::any_of(k_secret_options.begin(), k_secret_options.end(),
                       [long_name](const auto& entry) { return long_name == long_name_of(entry.second); });
}

CLI::Option* add_secret_option(CLI::App& app, SecretOption secret, std::string_view help, Required required) {
    return mark_secret(option(app, secret_option_id(secret), help, std::nullopt, required));
}

CLI::Option* mark_secret(CLI::Option* option) {
    // The masking of rejected lines knows the secret options by the list alone.
    const auto& names = option->get_lnames();
    if (std::none_of(names.begin(), names.end(), [](const std::string& name) { return is_secret_option_name(name); }))
        throw std::logic_error("not one of the secret options: " + option->get_name());
    // An empty description keeps the check out of help.
    return option->check(
        CLI::Validator([](const std::string&) { return std::string(); }, "", std::string(k_secret_mark)));
}

bool is_secret_option(const CLI::Option& option) {
    // CLI11 looks validators up through a non-const member only, and throws for an unknown name.
    try {
        (void)const_cast<CLI::Option&>(option).get_validator(std::string(k_secret_mark));
        return true;
    } catch (const CLI::OptionNotFound&) {
        return false;
    }
}

void finish_grammar(CLI::App& root) {
    auto subs = root.get_subcommands([](const CLI::App*) { return true; });
    if (subs.empty()) return;
    for (CLI::App* sub : subs) finish_grammar(*sub);
    CLI::App* help = root.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    help->add_option("COMMAND")->description("Print help for the subcommand(s)")->type_name("");
}

ReadError ReadError::missing_argument(std::string_view id) {
    return {Kind::missing_argument, "the following required argument was not provided: " + std::string(id)};
}
ReadError ReadError::missing_subcommand() {
    return {Kind::missing_subcommand, "a subcommand is required but one was not provided"};
}
ReadError ReadError::invalid_subcommand(std::string_view word) {
    return {Kind::invalid_subcommand, "the subcommand '" + std::string(word) + "' wasn't recognized"};
}

const CLI::App* matched_subcommand(const CLI::App& app) {
    const auto subs = app.get_subcommands();
    return subs.empty() ? nullptr : subs.front();
}

std::optional<std::string> text_value(const CLI::App& app, std::string_view id) {
    const CLI::Option* opt = find_argument(app, id);
    if (opt == nullptr) return std::nullopt;
    if (opt->count() > 0 && !opt->results().empty()) return opt->results().front();
    if (!opt->get_default_str().empty()) return opt->get_default_str();
    return std::nullopt;
}

std::optional<std::uint64_t> u64_value(const CLI::App& app, std::string_view id) {
    const auto text = text_value(app, id);
    if (!text) return std::nullopt;
    return parse_unsigned(*text, UINT64_MAX);
}

std::optional<std::uint16_t> u16_value(const CLI::App& app, std::string_view id) {
    const auto text = text_value(app, id);
    if (!text) return std::nullopt;
    const auto value = parse_unsigned(*text, UINT16_MAX);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

bool flag_value(const CLI::App& app, std::string_view id) {
    const CLI::Option* opt = find_argument(app, id);
    return opt != nullptr && opt->count() > 0;
}

std::optional<SecretString> take_secret_value(const CLI::App& app, SecretOption secret) {
    CLI::Option* opt = find_argument(app, secret_option_id(secret));
    if (opt == nullptr || opt->count() == 0 || opt->results().empty()) return std::nullopt;
    // The tree is built non-const by the shell; the reader is its last user for these values.
    auto& results = const_cast<CLI::results_t&>(opt->results());
    SecretString value{std::string_view(results.front())};
    for (std::string& text : results) secure_wipe(text);
    return value;
}

ReadResult<std::string> require_text(const CLI::App& app, std::string_view id) {
    auto value = text_value(app, id);
    if (!value) return ReadError::missing_argument(id);
    return std::move(*value);
}

ReadResult<std::uint64_t> require_u64(const CLI::App& app, std::string_view id) {
    const auto value = u64_value(app, id);
    if (!value) return ReadError::missing_argument(id);
    return *value;
}

std::string help_text(const CLI::App& app, const std::string& program) {
    return app.get_formatter()->make_help(&app, command_path(app, program), CLI::AppFormatMode::Normal);
}

namespace {

// The parse of a canonical line; `secrets` are masked in any rejection's report.
std::optional<ParserExit> parse_canonical(CLI::App& root, const std::string& program, std::vector<std::string>& words,
                                          const std::optional<OptionWordRejection>& refused,
                                          const std::vector<SecretString>& secrets) {
    if (refused) return rejection(*refused->app, program, masked(refused->message, secrets));
    std::reverse(words.begin(), words.end());
    try {
        root.parse(words);
    } catch (const GroupHelpRequested& group) {
        return ParserExit{help_text(*group.app, program), ParserExit::Stream::err, 2};
    } catch (const CLI::CallForHelp&) {
        return ParserExit{help_text(*deepest_selected(root), program), ParserExit::Stream::out, 0};
    } catch (const CLI::CallForAllHelp&) {
        return ParserExit{help_text(*deepest_selected(root), program), ParserExit::Stream::out, 0};
    } catch (const CLI::CallForVersion& version) {
        return ParserExit{std::string(version.what()) + "\n", ParserExit::Stream::out, 0};
    } catch (const CLI::ValidationError& error) {
        ParserExit exit = rejection(*deepest_selected(root), program, masked(error.what(), secrets));
        exit.cause = value_check_cause(error.what());
        return exit;
    } catch (const CLI::ExtrasError& error) {
        return rejection(*deepest_selected(root), program, unexpected_words_message(root, error.what(), secrets));
    } catch (const CLI::ParseError& error) {
        return rejection(*deepest_selected(root), program, masked(error.what(), secrets));
    }
    const CLI::App* last = deepest_selected(root);
    if (last->get_name() == "help" && last->get_parent() != nullptr)
        return run_help_subcommand(*last, program, secrets);
    return std::nullopt;
}

}  // namespace

std::optional<ParserExit> parse_words(CLI::App& root, const std::string& program, std::vector<std::string> words,
                                      std::vector<SecretWord>* secret_words) {
    OptionWords canonical = canonical_option_words(root, std::move(words));
    // The parser takes the words it reads off the list; whatever it leaves is wiped here.
    words = std::move(canonical.words);
    const WipedOnExit wiped(words);
    std::optional<ParserExit> exit =
        parse_canonical(root, program, words, canonical.rejection, canonical.secret_texts);
    if (secret_words != nullptr) {
        *secret_words = std::move(canonical.secret_words);
        if (exit && exit->code != 0)
            secret_words->insert(secret_words->end(), canonical.stray_secret_words.begin(),
                                 canonical.stray_secret_words.end());
    }
    return exit;
}

ParserExit render_read_error(CLI::App& root, const std::string& program, const ReadError& error) {
    return rejection(root, program, error.text);
}

}  // namespace vorq
