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
        while (m_pos < m_in.size()) pass();  // words the parser will report as unexpected
        return {std::move(m_out), std::move(m_secrets), std::move(m_stray_secrets), std::move(m_secret_texts),
                std::move(m_rejection)};
    }

private:
    [[nodiscard]] bool stopped() const { return m_stopped; }
    [[nodiscard]] std::size_t left() const { return m_in.size() - m_pos; }
    [[nodiscard]] const std::string& word() const { return m_in[m_pos]; }

    // The current word goes to the parser unchanged.
    void pass() { m_out.push_back(std::move(m_in[m_pos++])); }

    // Word `pos` of the walk carries a secret value from byte `offset` on: recorded as a place in
    // the words given (a word split off a group of short flags maps back into its group).
    void mark_secret_word(std::size_t pos, std::size_t offset) { mark_value(m_secrets, pos, offset); }

    void mark_value(std::vector<SecretWord>& kind, std::size_t pos, std::size_t offset) {
        kind.push_back({m_origin[pos], offset + m_shift[pos]});
        m_secret_texts.emplace_back(std::string_view(m_in[pos]).substr(std::min(offset, m_in[pos].size())));
    }

    // Option word `pos` names a secret option where `app` takes no value for that name: the text
    // after its "=" is a secret all the same, or else the next word, unless `app` reads that one
    // as an option, a subcommand or "--" of its own.
    void mark_stray_value(const CLI::App& app, std::size_t pos, std::size_t value_offset, bool has_equals) {
        if (has_equals) {
            mark_value(m_stray_secrets, pos, value_offset);
            return;
        }
        if (pos + 1 >= m_in.size()) return;
        const std::string& next = m_in[pos + 1];
        const Word kind = recognize(app, next);
        if (kind == Word::long_option || kind == Word::short_option) {
            std::string name;
            std::string rest;
            if (kind == Word::long_option) {
                CLI::detail::split_long(next, name, rest);
            } else {
                CLI::detail::split_short(next, name, rest);
            }
            secure_wipe(rest);
            if (find_option(app, kind, name) != nullptr) return;
        } else if (kind != Word::plain) {
            return;
        }
        mark_value(m_stray_secrets, pos + 1, 0);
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
                pass();
                positional_only = true;
                return has_remaining_positionals(app) || app.get_parent() == nullptr;
            case Word::subcommand_end:
                pass();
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
            pass();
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
                pass();
                ++m_counts[opt];
                return true;
            }
        }
        // A subcommand named again after its own words.
        const CLI::App* again = find_subcommand(app, word(), false);
        if (again != nullptr && room_for_subcommand(app.get_require_subcommand_max(), parsed_subcommands(app))) {
            pass();
            parse(*again);
            return true;
        }
        // A command word of the parent: the parent takes it.
        const CLI::App* top = app.get_parent() != nullptr ? app.get_parent() : &app;
        const CLI::App* sibling = find_subcommand(*top, word(), false);
        if (sibling != nullptr && room_for_subcommand(sibling->get_parent()->get_require_subcommand_max(),
                                                      parsed_subcommands(*sibling->get_parent())))
            return false;
        pass();  // unexpected: the parser reports it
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
        const CLI::Option* opt = find_option(app, kind, name);
        // A secret option's name given where it takes no value here: its value is kept out of reports.
        const bool stray_secret_name = kind == Word::long_option && is_secret_option_name(name) &&
                                       (opt == nullptr || opt->get_items_expected_max() == 0);
        if (stray_secret_name) mark_stray_value(app, m_pos, 2 + name.size() + 1, has_equals);
        if (opt == nullptr) {
            pass();  // unknown here: the parser reports it
            return;
        }
        const std::size_t option_pos = m_pos++;
        const bool secret = is_secret_option(*opt);
        const std::string dashes = kind == Word::long_option ? "--" : "-";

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
        if (secret && (has_equals || !attached.empty())) {
            // "--id=VALUE", "-cVALUE", "-c=VALUE": the value starts after the name and the "=".
            mark_secret_word(option_pos, dashes.size() + name.size() + (has_equals ? 1 : 0));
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
            pass();
            ++collected;
        }
        if (min_num > collected) return;  // the parser reports the missing value
        if (max_num > collected || opt->get_allow_extra_args()) {
            const std::size_t required_left = remaining_positionals(app, true);
            while ((collected < max_num || opt->get_allow_extra_args()) && m_pos < m_in.size() &&
                   recognize(app, word(), false) == Word::plain) {
                if (required_left >= left()) break;
                if (secret) mark_secret_word(m_pos, 0);
                pass();
                ++collected;
            }
            if (m_pos < m_in.size() && recognize(app, word()) == Word::positional_mark) pass();
        }
    }

    std::vector<std::string> m_in;
    std::vector<std::size_t> m_origin;  // for each word of m_in: its position in the words given
    std::vector<std::size_t> m_shift;   // and where its bytes start there (after the letters before it)
    std::size_t m_pos = 0;
    std::vector<std::string> m_out;
    std::vector<SecretWord> m_secrets;
    std::vector<SecretWord> m_stray_secrets;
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
