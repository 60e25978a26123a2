// Driving vorq's prompts on a PtyScreen as an operator does: walk the highlight of a list to an
// item and choose it, type an answer, wait for a command to end at the Enter prompt. Each step
// waits for its effect on the screen, so the next key never races the program. Also settings on
// loopback for the runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/config.hpp"
#include "loopback_settings.hpp"
#include "pty_screen.hpp"

namespace vorq::test {

inline constexpr std::string_view k_enter_prompt = "Press Enter to return to the VORQ menu...";
inline constexpr std::string_view k_marker = "\u276f ";   // highlight of the coloured theme
inline constexpr std::string_view k_plain_marker = "> ";  // highlight of the plain theme

// Settings with every host on 127.0.0.1: nodes and pools on `node_port`, the agent on `closed`.
inline Config loopback_settings(std::uint16_t node_port, std::uint16_t closed) {
    Config config = loopback_config(closed);
    config.node.rpc_port = node_port;
    config.topology.core.rpc_port = node_port;
    config.topology.edge.rpc_port = node_port;
    return config;
}

inline void write_settings(const TempDir& home, const Config& config) {
    auto text = config_to_toml(config);
    ASSERT_TRUE(text.ok());
    home.write(".vorq/vorq.toml", *text);
}

// The line of the highlighted item of the list on the screen, or "".
inline std::string highlighted(const PtyScreen& screen, std::string_view marker) {
    for (const auto& line : screen.screen_lines())
        if (line.starts_with(marker)) return line.substr(marker.size());
    return {};
}

// Moves the highlight of the list under `title` to `label` with Down and chooses it with Enter;
// `summary` is the line that then stays.
inline testing::AssertionResult choose_in(PtyScreen& screen, std::string_view title_line, std::string_view label,
                                          std::string_view marker, const std::string& summary) {
    if (!screen.wait_for_text(title_line)) return testing::AssertionFailure() << "no list " << title_line << "\n" << screen.screen_text();
    const std::size_t before = screen.count(summary);
    for (int step = 0; step < 40; ++step) {
        const std::string now = highlighted(screen, marker);
        if (now == label) {
            screen.send(keys::enter);
            if (screen.wait_for_count(summary, before + 1)) return testing::AssertionSuccess();
            return testing::AssertionFailure() << "no summary " << summary << "\n" << screen.screen_text();
        }
        screen.send(keys::down);
        if (!screen.wait_for([&] { return highlighted(screen, marker) != now; }))
            return testing::AssertionFailure() << "highlight did not move in " << title_line << "\n" << screen.screen_text();
    }
    return testing::AssertionFailure() << "no item " << label << " in " << title_line << "\n" << screen.screen_text();
}

// A list of the operator menu (coloured theme).
inline testing::AssertionResult choose(PtyScreen& screen, std::string_view title, std::string_view label) {
    return choose_in(screen, "? " + std::string(title) + " \u203a", label, k_marker,
                     "\u2714 " + std::string(title) + " \u00b7 " + std::string(label));
}

// Several lists in a row.
inline testing::AssertionResult choose_path(PtyScreen& screen, std::vector<std::pair<std::string, std::string>> steps) {
    for (const auto& [title, label] : steps) {
        auto done = choose(screen, title, label);
        if (!done) return done;
    }
    return testing::AssertionSuccess();
}

// A question of the operator menu: types `text` and Enter.
inline testing::AssertionResult answer(PtyScreen& screen, std::string_view prompt, std::string_view text) {
    if (!screen.wait_for_text("? " + std::string(prompt))) return testing::AssertionFailure() << "no question " << prompt << "\n" << screen.screen_text();
    const std::string summary = "\u2714 " + std::string(prompt) + " \u00b7";
    const std::size_t before = screen.count(summary);
    screen.send(text);
    screen.send(keys::enter);
    if (screen.wait_for_count(summary, before + 1)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no answer to " << prompt << "\n" << screen.screen_text();
}

// Waits for the Enter prompt after the `nth` command of the session and presses Enter; the menu
// then comes back with its header.
inline testing::AssertionResult return_to_menu(PtyScreen& screen, std::size_t nth) {
    if (!screen.wait_for_count(k_enter_prompt, nth)) return testing::AssertionFailure() << "no Enter prompt\n" << screen.history_text();
    screen.send(keys::enter);
    if (!screen.wait_for_text("? VORQ operator dashboard \u203a"))
        return testing::AssertionFailure() << "no menu after Enter\n" << screen.screen_text();
    return testing::AssertionSuccess();
}

}  // namespace vorq::test
