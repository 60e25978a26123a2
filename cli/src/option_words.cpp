#include "option_words.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include "vorq/secret.hpp"

namespace vorq {

namespace {

// Wipes the walk's copies of an option word and of the value split off it when they go.
class SplitCopies {
public:
    SplitCopies(std::string& word, std::string& attached) : m_word(word), m_attached(attached) {}
    SplitCopies(const SplitCopies&) = delete;
    SplitCopies& operator=(const SplitCopies&) = delete;
    ~SplitCopies() {
        secure_wipe(m_word);
        secure_wipe(m_attached);
    }

private:
    std::string& m_word;
    std::string& m_attached;
};

enum class Word { positional_mark, subcommand, subcommand_end, long_option, short_option, plain };

// One walk over the words, in the parser's order and by its rules: which command a word reaches,
// which words an option takes as its values, which words fill positionals and when a word goes
// back up to the parent command. The trees the adapter builds use named commands only, no
// fall-through to the parent, no value delimiters and no positionals-at-end, so those parts of the
// parser have no counterpart here.
class OptionWordWalk {
public:
    explicit OptionWordWalk(std::vector<std::string> words)
        : m_in(std::move(words)), m_origin(m_in.size()), m_shift(m_in.size(), 0) {
        std::iota(m_origin.begin(), m_origin.end(), std::size_t{0});
    }
    OptionWordWalk(const OptionWordWalk&) = delete;
    OptionWordWalk& operator=(const OptionWordWalk&) = delete;
    ~OptionWordWalk() {
        for (std::string& word : m_in) secure_wipe(word);
    }

    OptionWords run(const CLI::App& root) {
        parse(root);
        while (m_pos < m_in.size()) pass(root);  // words the parser will report as unexpected
        // A word marked ahead as a stray secret that turned out to carry a value of a secret option
        // of its command is counted once, as the latter.
        std::erase_if(m_stray_secrets, [this](const SecretWord& stray) {
            return std::any_of(m_secrets.begin(), m_secrets.end(), [stray](const SecretWord& known) {
                return known.index == stray.index && known.offset <= stray.offset;
            });
        });
        return {std::move(m_out), std::move(m_secrets), std::move(m_stray_secrets), std::move(m_secret_texts),
                std::move(m_rejection)};
    }

private:
    [[nodiscard]] bool stopped() const { return m_stopped; }
    [[nodiscard]] std::size_t left() const { return m_in.size() - m_pos; }
    [[nodiscard]] const std::string& word() const { return m_in[m_pos]; }

    // The current word goes to the parser unchanged. Where it is a secret option's name that names
    // no option here (a value of another option, a positional, an unexpected word or an option
    // unknown to `app`), the words it would carry are still secret.
    void pass(const CLI::App& app) {
        mark_stray_value(app, m_pos);
        m_out.push_back(std::move(m_in[m_pos++]));
    }

    // Word `pos` of the walk carries a secret value from byte `offset` on: recorded as a place in
    // the words given (a word split off a group of short flags maps back into its group).
    void mark_secret_word(std::size_t pos, std::size_t offset) {
        m_secrets.push_back(place(pos, offset));
        m_secret_texts.push_back(text_from(pos, offset));
    }

    // As mark_secret_word, for a secret that counts on a rejected line only; a place already
    // recorded (the same word from the same byte or an earlier one) is not recorded again.
    void mark_stray_word(std::size_t pos, std::size_t offset) {
        const SecretWord at = place(pos, offset);
        if (std::any_of(m_secrets.begin(), m_secrets.end(), [at](const SecretWord& known) {
                return known.index == at.index && known.offset <= at.offset;
            }))
            return;
        const auto [stray, first] = m_stray_from.try_emplace(at.index, at.offset);
        if (!first && stray->second <= at.offset) return;
        stray->second = at.offset;
        m_stray_secrets.push_back(at);
        m_secret_texts.push_back(text_from(pos, offset));
    }

    [[nodiscard]] SecretWord place(std::size_t pos, std::size_t offset) const {
        return {m_origin[pos], offset + m_shift[pos]};
    }
    [[nodiscard]] SecretString text_from(std::size_t pos, std::size_t offset) const {
        return SecretString(std::string_view(m_in[pos]).substr(std::min(offset, m_in[pos].size())));
    }

    // Whether `app` reads `current` as an option word ("-x", "--name", "--name=V") or as "--".
    [[nodiscard]] bool is_option_word(const CLI::App& app, const std::string& current) const {
        const Word kind = recognize(app, current);
        return kind == Word::long_option || kind == Word::short_option || kind == Word::positional_mark;
    }

    // Whether `current` is "--" or an option that `app` has.
    [[nodiscard]] bool is_own_option_word(const CLI::App& app, const std::string& current) const {
        const Word kind = recognize(app, current);
        if (kind == Word::positional_mark) return true;
        if (kind != Word::long_option && kind != Word::short_option) return false;
        std::string name;
        std::string rest;
        if (kind == Word::long_option) {
            CLI::detail::split_long(current, name, rest);
        } else {
            CLI::detail::split_short(current, name, rest);
        }
        secure_wipe(rest);
        return find_option(app, kind, name) != nullptr;
    }

    // A secret typed unquoted goes on past its first word: the words from `pos` on, up to the next
    // option word or "--", count as secret on a rejected line.
    void mark_secret_run(const CLI::App& app, std::size_t pos) {
        for (; pos < m_in.size() && !is_option_word(app, m_in[pos]); ++pos) mark_stray_word(pos, 0);
    }

    // When word `pos`, from byte `offset` on, is a secret option's long name ("--name" or
    // "--name=V") that takes no value here (`app` has no such option, has a flag of that name, or
    // the text stands as a value, attached to its option's name or not, or as a positional), what
    // it would carry counts as secret on a rejected line all the same: the text after its "=" in
    // this word, or else the next word unless `app` reads that one as an option of its own or "--";
    // and after that value the words up to the next option word.
    void mark_stray_value(const CLI::App& app, std::size_t pos, std::size_t offset = 0) {
        std::string text = m_in[pos].substr(std::min(offset, m_in[pos].size()));
        std::string name;
        std::string attached;
        const SplitCopies wiped(text, attached);
        if (!CLI::detail::split_long(text, name, attached) || !is_secret_option_name(name)) return;
        std::size_t next = pos + 1;
        if (text.find('=') != std::string::npos) {
            mark_stray_word(pos, offset + 2 + name.size() + 1);
        } else if (next < m_in.size() && !is_own_option_word(app, m_in[next])) {
            mark_stray_word(next++, 0);
        }
        mark_secret_run(app, next);
    }

    [[nodiscard]] int count(const CLI::Option* opt) const {
        const auto it = m_counts.find(opt);
        return it == m_counts.end() ? 0 : it->second;
    }

    [[nodiscard]] std::size_t parsed_subcommands(const CLI::App& app) const {
        const auto it = m_parsed_subcommands.find(&app);
        return it == m_parsed_subcommands.end() ? 0 : it->second;
    }

    [[nodiscard]] static bool room_for_subcommand(std::size_t max, std::size_t parsed) {
        return max == 0 || parsed < max;
    }

    [[nodiscard]] std::size_t remaining_positionals(const CLI::App& app, bool required_only) const {
        std::size_t remaining = 0;
        for (const CLI::Option* opt : app.get_options()) {
            if (!opt->get_positional() || (required_only && !opt->get_required())) continue;
            const int min = opt->get_items_expected_min();
            if (min > 0 && count(opt) < min) remaining += static_cast<std::size_t>(min - count(opt));
        }
        return remaining;
    }

    [[nodiscard]] bool has_remaining_positionals(const CLI::App& app) const {
        const auto options = app.get_options();
        return std::any_of(options.begin(), options.end(), [this](const CLI::Option* opt) {
            return opt->get_positional() && count(opt) < opt->get_items_expected_min();
        });
    }

    [[nodiscard]] static const CLI::Option* find_option(const CLI::App& app, Word kind, const std::string& name) {
        for (const CLI::Option* opt : app.get_options()) {
            if (kind == Word::long_option ? opt->check_lname(name) : opt->check_sname(name)) return opt;
        }
        return nullptr;
    }

    [[nodiscard]] const CLI::App* find_subcommand(const CLI::App& app, const std::string& name,
                                                  bool ignore_used) const {
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_disabled()) continue;
            if (sub->check_name(name) && (!ignore_used || !m_used.contains(sub))) return sub;
        }
        return nullptr;
    }

    [[nodiscard]] bool valid_subcommand(const CLI::App& app, const std::string& name, bool ignore_used) const {
        if (room_for_subcommand(app.get_require_subcommand_max(), parsed_subcommands(app)) &&
            find_subcommand(app, name, ignore_used) != nullptr)
            return true;
        return app.get_parent() != nullptr && valid_subcommand(*app.get_parent(), name, ignore_used);
    }

    [[nodiscard]] Word recognize(const CLI::App& app, const std::string& current, bool ignore_used = true) const {
        if (current == "--") return Word::positional_mark;
        if (valid_subcommand(app, current, ignore_used)) return Word::subcommand;
        std::string name;
        std::string rest;
        const bool long_form = CLI::detail::split_long(current, name, rest);
        secure_wipe(rest);  // the value of "--id=VALUE"
        if (long_form) return Word::long_option;
        if (CLI::detail::split_short(current, name, rest)) {
            secure_wipe(rest);
            // A digit after "-" is a negative number unless the command has that short option.
            if (name[0] >= '0' && name[0] <= '9' && find_option(app, Word::short_option, name) == nullptr)
                return Word::plain;
            return Word::short_option;
        }
        if (current == "++" && !app.get_name().empty() && app.get_parent() != nullptr) return Word::subcommand_end;
        return Word::plain;
    }

    // Reads words for `app` until one belongs to a command above it.
    void parse(const CLI::App& app) {
        m_used.insert(&app);
        bool positional_only = false;
        while (!stopped() && m_pos < m_in.size()) {
            if (!parse_single(app, positional_only)) break;
        }
    }

    bool parse_single(const CLI::App& app, bool& positional_only) {
        const Word kind = positional_only ? Word::plain : recognize(app, word());
        switch (kind) {
            case Word::positional_mark:
                pass(app);
                positional_only = true;
                return has_remaining_positionals(app) || app.get_parent() == nullptr;
            case Word::subcommand_end:
                pass(app);
                return false;
            case Word::subcommand:
                return parse_subcommand(app);
            case Word::long_option:
            case Word::short_option:
                parse_option(app, kind);
                return true;
            case Word::plain:
                return parse_positional(app);
        }
        return false;
    }

    bool parse_subcommand(const CLI::App& app) {
        if (remaining_positionals(app, true) > 0) {
            parse_positional(app);
            return true;
        }
        if (const CLI::App* sub = find_subcommand(app, word(), true)) {
            pass(app);
            if (!sub->get_silent()) ++m_parsed_subcommands[&app];
            parse(*sub);
            return true;
        }
        if (app.get_parent() == nullptr) m_stopped = true;  // the parser gives up on the line here
        return false;
    }

    bool parse_positional(const CLI::App& app) {
        for (const CLI::Option* opt : app.get_options()) {
            if (opt->get_positional() &&
                (count(opt) < opt->get_items_expected_min() || opt->get_allow_extra_args())) {
                pass(app);
                ++m_counts[opt];
                return true;
            }
        }
        // A subcommand named again after its own words.
        const CLI::App* again = find_subcommand(app, word(), false);
        if (again != nullptr && room_for_subcommand(app.get_require_subcommand_max(), parsed_subcommands(app))) {
            pass(app);
            parse(*again);
            return true;
        }
        // A command word of the parent: the parent takes it.
        const CLI::App* top = app.get_parent() != nullptr ? app.get_parent() : &app;
        const CLI::App* sibling = find_subcommand(*top, word(), false);
        if (sibling != nullptr && room_for_subcommand(sibling->get_parent()->get_require_subcommand_max(),
                                                      parsed_subcommands(*sibling->get_parent())))
            return false;
        pass(app);  // unexpected: the parser reports it
        return true;
    }

    // The first flag given a value is the one reported.
    void reject(const CLI::App& app, const std::string& option, const std::string& value) {
        if (m_rejection) return;
        m_rejection = OptionWordRejection{
            &app, "unexpected value '" + value + "' for '" + option + "' found; no more were expected"};
    }

    void parse_option(const CLI::App& app, Word kind) {
        std::string current = word();
        std::string name;
        std::string attached;  // long: the text after "="; short: the text after the letter
        const SplitCopies wiped(current, attached);
        bool has_equals = false;
        if (kind == Word::long_option) {
            CLI::detail::split_long(current, name, attached);
            has_equals = current.find('=') != std::string::npos;
        } else {
            CLI::detail::split_short(current, name, attached);
            has_equals = attached.starts_with('=');
        }
        const std::string dashes = kind == Word::long_option ? "--" : "-";
        // Where a value written into the option word starts: after the name and the "=".
        const std::size_t value_at = dashes.size() + name.size() + (has_equals ? 1 : 0);
        const bool value_attached = has_equals || !attached.empty();
        const CLI::Option* opt = find_option(app, kind, name);
        if (opt == nullptr) {
            // A secret option's name as its value ("--bogus=--passphrase S") carries a secret.
            if (value_attached) mark_stray_value(app, m_pos, value_at);
            pass(app);  // unknown here: the parser reports it
            return;
        }
        // A flag named like a secret option: what it would carry is kept out of reports.
        if (opt->get_items_expected_max() == 0) mark_stray_value(app, m_pos);
        const std::size_t option_pos = m_pos++;
        const bool secret = is_secret_option(*opt);

        int min_num = std::min(opt->get_type_size_min(), opt->get_items_expected_min());
        int max_num = opt->get_items_expected_max();
        if (max_num >= CLI::detail::expected_max_vector_size / 16 && !opt->get_allow_extra_args()) {
            int type_max = opt->get_type_size_max();
            max_num = CLI::detail::checked_multiply(type_max, opt->get_expected_min())
                          ? type_max
                          : CLI::detail::expected_max_vector_size;
        }

        if (max_num == 0) {  // a flag: present or absent, never a value
            if (has_equals) {
                mark_stray_value(app, option_pos, value_at);
                reject(app, dashes + name, kind == Word::long_option ? attached : attached.substr(1));
                return;
            }
            m_out.push_back(dashes + name);
            // Further letters after a short flag are read as the next word ("-hV" is "-h" "-V").
            if (!attached.empty()) {
                // Its bytes are the last ones of this word: it maps back to this word's place.
                const auto at = static_cast<std::ptrdiff_t>(m_pos);
                const std::size_t origin = m_origin[option_pos];
                const std::size_t shift = m_shift[option_pos] + current.size() - (attached.size() + 1);
                m_in.insert(m_in.begin() + at, "-" + attached);
                m_origin.insert(m_origin.begin() + at, origin);
                m_shift.insert(m_shift.begin() + at, shift);
            }
            return;
        }

        // The value written into the option word: "--out=PATH" stays as it is; "--out=" and
        // "-o=PATH" become two words, which the parser reads as the option and its value.
        int collected = 0;
        if (value_attached) {
            // "--id=VALUE", "-cVALUE", "-c=VALUE".
            if (secret) mark_secret_word(option_pos, value_at);
            // A secret option's name as the value ("--out=--passphrase S", "-o--passphrase=S")
            // carries a secret as it does standing as a word of its own.
            mark_stray_value(app, option_pos, value_at);
        }
        if (kind == Word::long_option && has_equals && attached.empty()) {
            m_out.push_back(dashes + name);
            m_out.emplace_back();
            collected = 1;
        } else if (kind == Word::short_option && has_equals) {
            m_out.push_back(dashes + name);
            m_out.push_back(attached.substr(1));
            collected = 1;
        } else {
            m_out.push_back(std::move(current));
            if (!attached.empty()) collected = 1;  // "--out=PATH", "-oPATH"
        }

        while (min_num > collected && m_pos < m_in.size()) {
            if (secret) mark_secret_word(m_pos, 0);
            pass(app);
            ++collected;
        }
        if (min_num > collected) return;  // the parser reports the missing value
        const bool takes_more = max_num > collected || opt->get_allow_extra_args();
        if (takes_more) {
            const std::size_t required_left = remaining_positionals(app, true);
            while ((collected < max_num || opt->get_allow_extra_args()) && m_pos < m_in.size() &&
                   recognize(app, word(), false) == Word::plain) {
                if (required_left >= left()) break;
                if (secret) mark_secret_word(m_pos, 0);
                pass(app);
                ++collected;
            }
        }
        // The words after a secret value, up to the next option word, are part of it when the
        // line is rejected (a phrase typed without quotes).
        if (secret) mark_secret_run(app, m_pos);
        if (takes_more && m_pos < m_in.size() && recognize(app, word()) == Word::positional_mark) pass(app);
    }

    std::vector<std::string> m_in;
    std::vector<std::size_t> m_origin;  // for each word of m_in: its position in the words given
    std::vector<std::size_t> m_shift;   // and where its bytes start there (after the letters before it)
    std::size_t m_pos = 0;
    std::vector<std::string> m_out;
    std::vector<SecretWord> m_secrets;
    std::vector<SecretWord> m_stray_secrets;
    std::map<std::size_t, std::size_t> m_stray_from;  // word given -> first byte marked as a stray secret
    std::vector<SecretString> m_secret_texts;
    std::optional<OptionWordRejection> m_rejection;
    bool m_stopped = false;
    std::map<const CLI::Option*, int> m_counts;                  // values taken by each positional
    std::map<const CLI::App*, std::size_t> m_parsed_subcommands;  // subcommands chosen under each command
    std::set<const CLI::App*> m_used;                             // commands already entered
};

}  // namespace

OptionWords canonical_option_words(const CLI::App& root, std::vector<std::string> words) {
    return OptionWordWalk(std::move(words)).run(root);
}

}  // namespace vorq
