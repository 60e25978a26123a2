// Key-to-screen latency of the operator menu through a pseudo-terminal: the time from writing a
// key to the terminal until the screen (read through libvterm) shows its effect. Measured for the
// Down arrow in the top menu's list and for a typed character in a text question. Prints the
// median and the 90th percentile of each; the target is a median within 20 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process.hpp"
#include "pty_screen.hpp"

using namespace vorq::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int k_presses = 200;

std::string highlighted(const PtyScreen& screen) {
    for (const auto& line : screen.screen_lines())
        if (line.starts_with("\u276f ")) return line;
    return {};
}

std::string answer_line(const PtyScreen& screen) {
    for (const auto& line : screen.screen_lines())
        if (line.starts_with("? How many recent blocks?")) return line;
    return {};
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p90 = ms[ms.size() * 9 / 10];
    std::printf("%-34s median %6.2f ms   p90 %6.2f ms   max %6.2f ms   (%zu presses)\n", what, median, p90,
                ms.back(), ms.size());
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "tui bench: %s\n", what);
    std::exit(1);
}

}  // namespace

int main() {
    TempDir home;
    home.write(".vorq/vorq.toml", loopback_config_toml());
    PtyOptions options;
    options.args = {"menu"};
    auto screen = PtyScreen::start_vorq(home, options);
    if (!screen->wait_for_text("? VORQ operator dashboard \u203a")) fail("the menu did not open");

    std::vector<double> down;
    for (int i = 0; i < k_presses; ++i) {
        const std::string before = highlighted(*screen);
        const auto start = Clock::now();
        screen->send(keys::down);
        if (!screen->wait_for([&] { return highlighted(*screen) != before; })) fail("no change after Down");
        down.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    // Into a text question: L1 node & pool > Node > Custom block range.
    const auto choose = [&](const std::string& label) {
        while (highlighted(*screen) != "\u276f " + label) {
            const std::string before = highlighted(*screen);
            screen->send(keys::down);
            if (!screen->wait_for([&] { return highlighted(*screen) != before; })) fail("no change after Down");
        }
        screen->send(keys::enter);
    };
    choose("L1 node & pool");
    if (!screen->wait_for_text("? L1 node & pool \u203a")) fail("no section");
    choose("Node");
    if (!screen->wait_for_text("? Node \u203a")) fail("no node menu");
    choose("Custom block range");
    if (!screen->wait_for_text("? How many recent blocks?")) fail("no question");

    std::vector<double> typed;
    for (int i = 0; i < k_presses; ++i) {
        const std::string before = answer_line(*screen);
        const auto start = Clock::now();
        screen->send(i % 2 == 0 ? std::string_view("7") : keys::backspace);
        if (!screen->wait_for([&] { return answer_line(*screen) != before; })) fail("no change after a key");
        typed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    screen->send(keys::ctrl_c);
    screen->wait_exit();

    report("Down arrow in the top menu", down);
    report("character in a text question", typed);
    return 0;
}
