// A Prompter that answers from a script, for tests of the menu tree and the wizard without a
// terminal. It keeps the prompts' rules (an empty text answer gives the default; an empty
// required answer is asked again, which the script shows as the next answer) and records what was
// asked. A prompt the script has no answer for fails with "script ended at ...".
#pragma once

#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "terminal/prompt.hpp"

namespace vorq::test {

struct Pick {
    std::string label;
};
struct Cancel {};
struct Type {
    std::string text;
};
struct Answer {
    bool yes;
};
struct Secret {
    std::string text;
};
using Reply = std::variant<Pick, Cancel, Type, Answer, Secret>;

class ScriptedPrompter final : public Prompter {
public:
    explicit ScriptedPrompter(std::vector<Reply> script) : m_script(script.begin(), script.end()) {}

    // Every prompt in order: "select <title> [item|item|...]", "text <prompt> (<default>)", ...
    std::vector<std::string> asked;
    [[nodiscard]] bool script_used_up() const { return m_script.empty(); }

    Result<std::optional<std::size_t>> select(std::string_view title, const std::vector<std::string>& items,
                                              SelectCancel cancel, SelectStart start) override {
        std::string shown = "select " + std::string(title) + " [";
        for (std::size_t i = 0; i < items.size(); ++i) shown += (i ? "|" : "") + items[i];
        shown += "]";
        if (cancel == SelectCancel::refused) shown += " no-cancel";
        if (start == SelectStart::first_item) shown += " first";
        asked.push_back(shown);
        auto reply = next(shown);
        if (!reply) return std::move(reply).error();
        if (std::holds_alternative<Cancel>(*reply)) {
            if (cancel == SelectCancel::refused) return Error("cancel refused at " + shown);
            return std::optional<std::size_t>();
        }
        const auto* pick = std::get_if<Pick>(&*reply);
        if (pick == nullptr) return Error("expected a choice at " + shown);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == pick->label) return std::optional<std::size_t>(i);
        return Error("no item '" + pick->label + "' at " + shown);
    }

    Result<std::string> text(std::string_view prompt, std::optional<std::string_view> default_value,
                             EmptyAnswer empty) override {
        std::string shown = "text " + std::string(prompt);
        if (default_value) shown += " (" + std::string(*default_value) + ")";
        asked.push_back(shown);
        while (true) {
            auto reply = next(shown);
            if (!reply) return std::move(reply).error();
            const auto* typed = std::get_if<Type>(&*reply);
            if (typed == nullptr) return Error("expected text at " + shown);
            if (!typed->text.empty()) return typed->text;
            if (default_value) return std::string(*default_value);
            if (empty == EmptyAnswer::accepted) return std::string();
            // Asked again: the next answer of the script.
        }
    }

    Result<bool> confirm(std::string_view prompt, bool default_value) override {
        const std::string shown = "confirm " + std::string(prompt) + (default_value ? " (yes)" : " (no)");
        asked.push_back(shown);
        auto reply = next(shown);
        if (!reply) return std::move(reply).error();
        const auto* answer = std::get_if<Answer>(&*reply);
        if (answer == nullptr) return Error("expected yes or no at " + shown);
        return answer->yes;
    }

    Result<SecretString> password(std::string_view prompt, std::string_view confirmation,
                                  std::string_view) override {
        const std::string shown = "password " + std::string(prompt) + " / " + std::string(confirmation);
        asked.push_back(shown);
        auto reply = next(shown);
        if (!reply) return std::move(reply).error();
        const auto* secret = std::get_if<Secret>(&*reply);
        if (secret == nullptr) return Error("expected a password at " + shown);
        return SecretString(std::string_view(secret->text));
    }

private:
    Result<Reply> next(const std::string& shown) {
        if (m_script.empty()) return Error("script ended at " + shown);
        Reply reply = m_script.front();
        m_script.pop_front();
        return reply;
    }

    std::deque<Reply> m_script;
};

}  // namespace vorq::test
