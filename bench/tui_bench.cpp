// The operator's terminal screens through a pseudo-terminal, read back through libvterm.
//
// Menu: key-to-screen latency, from writing a key to the terminal until the screen shows its
// effect, for the Down arrow in the top menu's list and a typed character in a text question.
//
// Views, against a local fake node: the key-to-screen latency of the block explorer's highlight
// (j and k); the CPU an open view uses between refreshes (the explorer over 8 seconds between its
// 10-second refreshes, from the process's own accounting) and with its refreshes (the monitor over
// 11 seconds, two refreshes); and the bytes sent for a refresh that changes one row (the peer count
// on the explorer's Chain line) and for one that changes nothing, beside the first whole frame.
//
// Targets: latency medians within 20 ms; under 1% of one CPU between refreshes; a refresh sends
// only the cells that changed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_node.hpp"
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

// CPU time used so far by process `pid` (all its threads, in clock ticks), and by its main thread
// alone in nanoseconds (the scheduler's own count, finer than ticks).
struct CpuTime {
    double process_seconds = 0;
    double main_thread_seconds = 0;
};

CpuTime cpu_time(pid_t pid) {
    CpuTime t;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    t.process_seconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    schedstat >> ns;
    t.main_thread_seconds = static_cast<double>(ns) / 1e9;
    return t;
}

void report_cpu(const char* what, PtyScreen& screen, std::chrono::seconds window) {
    const CpuTime before = cpu_time(screen.pid());
    const auto start = Clock::now();
    screen.wait_for([&] { return Clock::now() - start >= window; }, window + std::chrono::seconds(1));
    const CpuTime after = cpu_time(screen.pid());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-34s %6.3f%% of one CPU (process, %.0f ms in %.1f s; main thread %.3f%%)\n", what,
                100.0 * (after.process_seconds - before.process_seconds) / seconds,
                1000.0 * (after.process_seconds - before.process_seconds), seconds,
                100.0 * (after.main_thread_seconds - before.main_thread_seconds) / seconds);
}

std::string selected_row(const PtyScreen& screen) {
    for (const auto& line : screen.screen_lines())
        if (line.starts_with("\u2502\u25b6 ")) return line;
    return {};
}

void bench_views() {
    FakeNode node;
    node.on("getChainInfo", nlohmann::json{{"height", 500}, {"chain_height", 500}, {"tip_hash", "00ab"}, {"peer_count", 3}});
    node.on("getBlockByHeight", nlohmann::json{{"hash_hex", "ffeeddccbbaa99887766554433"}, {"tx_count", 2},
                                               {"timestamp", "2024-01-01T00:00:00Z"}});
    node.on("getNodeInfo", nlohmann::json{{"known_peers", 3}});
    node.on("getMempoolInfo", nlohmann::json{{"mempool_transactions", 1}});
    TempDir home;
    std::string settings = loopback_config_toml();
    settings.replace(settings.find("rpc_port = 1"), 12, "rpc_port = " + std::to_string(node.port()));
    home.write(".vorq/vorq.toml", settings);

    PtyOptions options;
    options.args = {"explorer"};
    {
        // Opened afresh: its next refresh is 10 s away.
        auto idle = PtyScreen::start_vorq(home, options);
        if (!idle->wait_for_text("\u2502  481 ")) fail("the explorer did not open");
        report_cpu("explorer between refreshes", *idle, std::chrono::seconds(8));
        idle->send("q");
        idle->wait_exit();
    }

    auto screen = PtyScreen::start_vorq(home, options);
    if (!screen->wait_for_text("\u2502  481 ")) fail("the explorer did not open");
    const std::size_t opening = screen->output().size();

    std::vector<double> moves;
    for (int i = 0; i < k_presses; ++i) {
        const std::string before = selected_row(*screen);
        const auto start = Clock::now();
        screen->send(i % 2 == 0 ? "j" : "k");
        if (!screen->wait_for([&] { return selected_row(*screen) != before; })) fail("no change after j or k");
        moves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    report("j/k in the block explorer", moves);

    // A refresh that changes one row, then one that changes nothing. The loading mark would come
    // after 250 ms: the wait after each refresh lets any such frame arrive and be counted.
    const auto refresh_bytes = [&](const std::string& shows) {
        const std::size_t before = screen->output().size();
        const std::size_t asked = node.requests().size();
        screen->send("r");
        if (!screen->wait_for([&] { return node.requests().size() >= asked + 21 && screen->shows(shows); }))
            fail("no refresh");
        const auto settle = Clock::now();
        screen->wait_for([&] { return Clock::now() - settle > std::chrono::milliseconds(500); });
        return screen->output().size() - before;
    };
    node.on("getChainInfo", nlohmann::json{{"height", 500}, {"tip_hash", "00ab"}, {"peer_count", 4}});
    const std::size_t one_row = refresh_bytes("Peers: 4");
    const std::size_t unchanged = refresh_bytes("Peers: 4");
    std::printf("%-34s %zu bytes (one that changes nothing: %zu bytes; the opening frames: %zu bytes)\n",
                "refresh changing one row", one_row, unchanged, opening);
    screen->send("q");
    screen->wait_exit();

    options.args = {"monitor"};
    auto monitor = PtyScreen::start_vorq(home, options);
    if (!monitor->wait_for_text("tick #1")) fail("the monitor did not open");
    report_cpu("monitor with two refreshes", *monitor, std::chrono::seconds(11));
    if (!monitor->shows("tick #3")) fail("the monitor did not refresh twice");
    monitor->send("q");
    monitor->wait_exit();
}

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
    bench_views();
    return 0;
}
