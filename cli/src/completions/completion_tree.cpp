/*
 * Walks the CLI11 tree depth first and flattens it into CommandEntry records, turning each shown
 * option into an option or a positional entry with its spellings, help, value name and accepted
 * words. The help subcommand's first positional is rewritten to offer its siblings. The entry
 * methods and free helpers then derive the lookup keys, word lists and choice lists that the shell
 * emitters read, plus the quoting and one-line text they share.
 */
#include "completions/completion_tree.hpp"

#include "grammar.hpp"

namespace vorq::completions {

namespace {

// A command counts as shown when it has a group; CLI11 hides a command by giving it an empty
// group.
bool shown(const CLI::App* app) { return !app->get_group().empty(); }

// The value name as help shows it: the type name without the descriptions of its checks.
std::string value_name_of(const CLI::Option& option) {
    std::string name = option.get_type_name();
    // Cuts from the first colon on, so "TEXT:{a,b}" becomes "TEXT"; without a colon find gives
    // npos and the whole name stays.
    name = name.substr(0, name.find(':'));
    return name.empty() ? std::string("VALUE") : name;
}

OptionEntry option_entry(const CLI::Option& option) {
    OptionEntry entry;
    for (const std::string& name : option.get_snames()) entry.names.push_back("-" + name);
    for (const std::string& name : option.get_lnames()) entry.names.push_back("--" + name);
    entry.help = option.get_description();
    // An option expecting at most zero items is a flag: it gets no value name or choices, and the
    // drivers never mark it pending.
    entry.takes_value = option.get_items_expected_max() > 0;
    if (entry.takes_value) {
        entry.value_name = value_name_of(option);
        entry.choices = accepted_words(option);
    }
    return entry;
}

PositionalEntry positional_entry(const CLI::Option& option) {
    PositionalEntry entry;
    entry.value_name = option.get_name(true);
    entry.help = option.get_description();
    entry.choices = accepted_words(option);
    // More than one expected item means it takes the remaining words, so the scripts keep offering
    // its values past its position.
    entry.repeats = option.get_items_expected_max() > 1;
    return entry;
}

bool is_help_subcommand(const CLI::App& app) { return app.get_name() == "help" && app.get_parent() != nullptr; }

void describe(const CLI::App& app, std::vector<std::string> path, std::vector<CommandEntry>& out) {
    CommandEntry entry;
    entry.path = std::move(path);
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_group().empty()) continue;  // hidden
        if (option->nonpositional())
            entry.options.push_back(option_entry(*option));
        else
            entry.positionals.push_back(positional_entry(*option));
    }
    if (is_help_subcommand(app) && !entry.positionals.empty()) {
        // The first word names one of the parent's commands; later words go deeper, which the
        // scripts do not follow.
        PositionalEntry& words = entry.positionals.front();
        // Not repeating, so the scripts stop offering command names after the first word.
        words.repeats = false;
        for (const CLI::App* sibling : app.get_parent()->get_subcommands(shown))
            if (sibling != &app) words.choices.push_back(sibling->get_name());
    }
    const auto subcommands = app.get_subcommands(shown);
    for (const CLI::App* sub : subcommands) entry.subcommands.push_back({sub->get_name(), sub->get_description()});
    // Copied before the entry is moved into `out`; pushing the parent before recursing gives the
    // root-first, depth-first order.
    const std::vector<std::string> parent_path = entry.path;
    out.push_back(std::move(entry));
    for (const CLI::App* sub : subcommands) {
        std::vector<std::string> sub_path = parent_path;
        sub_path.push_back(sub->get_name());
        describe(*sub, std::move(sub_path), out);
    }
}

}  // namespace

std::string CommandEntry::key() const {
    std::string text;
    for (const std::string& word : path) text += (text.empty() ? "" : " ") + word;
    return text;
}

std::vector<Word> CommandEntry::option_words() const {
    std::vector<Word> words;
    for (const OptionEntry& option : options)
        for (const std::string& name : option.names) words.push_back({name, option.help});
    return words;
}

std::vector<Word> CommandEntry::value_option_words() const {
    std::vector<Word> words;
    for (const OptionEntry& option : options)
        if (option.takes_value)
            for (const std::string& name : option.names) words.push_back({name, option.value_name});
    return words;
}

bool CommandEntry::last_positional_repeats() const { return !positionals.empty() && positionals.back().repeats; }

// One list per option spelling, so "-o" and "--out" both find the same words; positionals are
// keyed by value name, which the drivers look up by position.
std::vector<ChoiceList> choice_lists(const std::vector<CommandEntry>& commands) {
    std::vector<ChoiceList> lists;
    for (const CommandEntry& command : commands) {
        const std::string key = command.key();
        for (const OptionEntry& option : command.options)
            if (!option.choices.empty())
                for (const std::string& name : option.names) lists.push_back({value_key(key, name), option.choices});
        for (const PositionalEntry& positional : command.positionals)
            if (!positional.choices.empty())
                lists.push_back({value_key(key, positional.value_name), positional.choices});
    }
    return lists;
}

std::vector<CommandEntry> describe_commands(const CLI::App& root) {
    std::vector<CommandEntry> commands;
    describe(root, {root.get_name()}, commands);
    return commands;
}

std::string one_line(std::string_view text) {
    std::string line(text);
    // The cast keeps bytes above 0x7f, such as UTF-8 text, unchanged; only 0x00 to 0x1f and 0x7f
    // become spaces.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
}

std::string value_key(const std::string& command_key, const std::string& name) { return command_key + " " + name; }

std::string posix_single_quoted(const std::string& text) {
    std::string out = "'";
    // For example, it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace vorq::completions
