// The operator menu's tree as data: every menu with its title and entries, and for every entry
// the command line it returns, the questions it asks first, or the menu it opens.
//
// An entry is offered only when its command exists in the program's grammar, so the menu never
// builds a line the grammar cannot know; a menu with no entry left is not offered either. Adding
// a command group to the grammar brings its entries into the menu.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "menu/menu.hpp"

namespace vorq {

enum class MenuId {
    top,
    quick_status,
    stack,
    guided_deploy,
    config,
    views,
    l1,
    node,
    pool,
    mining_wallet,
    mining,
    wallet,
    l2,
    bridge,
    dao,
    l3,
    guided_agent,
    agent,
    fluxen,
    qelm,
};

// One part of a command line that asks or states its words, in order.
struct LineStep {
    enum class Kind {
        word,           // `text` as one argument
        answer,         // the answer of the required question `text` (re-asked when empty)
        optional_flag,  // the optional question `text`; `flag` and the answer when it is not blank
    };
    Kind kind = Kind::word;
    std::string_view text{};
    std::optional<std::string_view> default_value{};
    std::string_view flag{};
};

// A command line of fixed words and answers, built by asking its questions in order.
struct CommandLine {
    std::vector<LineStep> steps;
};
// A menu opened by the entry.
struct OpenMenu {
    MenuId menu;
};
// A command line built by code of its own. Nothing returned means back to the menu holding it.
struct GuidedLine {
    std::vector<std::vector<std::string_view>> commands;  // the command paths it may build
    std::function<Result<std::optional<Argv>>(Prompter&)> build;
};
// "Exit": the operator leaves the menu.
struct LeaveMenu {};

struct MenuEntry {
    std::string_view label;
    std::variant<CommandLine, OpenMenu, GuidedLine, LeaveMenu> action;
};

struct MenuDefinition {
    std::string_view title;
    std::vector<MenuEntry> entries;
    bool back_item = true;  // a last item "<- Back"
    // What Esc (or "q") does: nothing here means back one level; otherwise this command line.
    std::vector<std::string_view> escape_command;
};

const MenuDefinition& menu_definition(MenuId id);

// Whether a command path ("node", "blocks") exists in the grammar.
using CommandExists = std::function<bool(std::span<const std::string_view> path)>;
// The paths of the program's grammar (built once per process).
CommandExists grammar_commands();

// The command path of a fixed command line: its leading words that are command words (lower-case
// letters and inner dashes); a number or an option ends it.
std::vector<std::string_view> command_path(const CommandLine& line);

// Whether `entry` is offered under `exists`.
bool entry_offered(const MenuEntry& entry, const CommandExists& exists);

// The walk from the top menu (no frame): the command line chosen, or nothing when the operator left.
Result<MenuChoice> walk_menu_tree(Prompter& prompter, const CommandExists& exists);

}  // namespace vorq
