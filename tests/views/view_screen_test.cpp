// The two full-screen views on a pseudo-terminal against the fake node and the fake agent service:
// what the screen shows and in which colours, the keys, refreshes on a key and on the clock, quitting
// while a refresh waits on a node that never answers, the terminal given back on every way out
// (quit keys and the signals), tiny and resized terminals, and many all-zero samples.
//
// The built vorq runs the views as the operator does (fixed periods of 10 and 5 seconds, which no
// test waits for: refreshes come from the "r" key); tests of the refresh rhythm run the same views
// through vorq_view_driver with short periods and node limits.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "views/live_view.hpp"
#include "views/widgets.hpp"
#include "fake_http.hpp"
#include "fake_node.hpp"
#include "pty_screen.hpp"

namespace vorq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using Reply = FakeHttpServer::Reply;

constexpr std::string_view k_ctrl_alt_c = "\x1b\x03";
constexpr std::string_view k_selected = "\u2502\u25b6 ";
// Quitting while a refresh waits must not wait for it: far below the node's own limits.
constexpr auto k_prompt_exit = 3s;

std::size_t count_of(const FakeNode& node, std::string_view method) {
    const auto requests = node.requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.method == method; }));
}

std::vector<Clock::time_point> times_of(const FakeNode& node, std::string_view method) {
    std::vector<Clock::time_point> times;
    for (const auto& r : node.requests())
        if (r.method == method) times.push_back(r.accepted_at);
    return times;
}

// The visible row that starts with `start`, or "".
std::string line_starting(const PtyScreen& screen, std::string_view start) {
    for (const auto& line : screen.screen_lines())
        if (line.starts_with(start)) return line;
    return {};
}

class ViewScreen : public testing::Test {
protected:
    void SetUp() override {
        node.on("getChainInfo", Json{{"height", 25}, {"chain_height", 123456}, {"tip_hash", "0123456789abcdef0123"},
                                     {"peer_count", 3}});
        node.on("getBlockByHeight", block(2));
        node.on("getNodeInfo", Json{{"known_peers", 7}});
        node.on("getMempoolInfo", Json{{"mempool_transactions", 4}});
        agent.route("GET", "/health", Reply(200, "{}"));
        agent.route("GET", "/status", Reply(200, R"({"model":"ombrasel-v2.2","sessions":2})"));
    }

    static Json block(int txs) {
        return Json{{"hash_hex", "ffeeddccbbaa99887766554433"}, {"tx_count", txs}, {"timestamp", "2024-01-01T00:00:00Z"}};
    }

    // Settings with the node at `node_port` (the fake node by default) and the agent at `agent_url`.
    void write_settings(std::uint16_t node_port = 0, std::string agent_url = "") {
        Config config = Config::defaults();
        config.cli.auto_update_check = false;
        config.node.rpc_host = "127.0.0.1";
        config.node.rpc_port = node_port == 0 ? node.port() : node_port;
        config.pool.host = "127.0.0.1";
        config.pool.port = closed.port();
        config.agent.url = agent_url.empty() ? agent.base_url() : agent_url;
        for (TopologyHostConfig* host : {&config.topology.core, &config.topology.edge}) {
            host->rpc_host = "127.0.0.1";
            host->rpc_port = closed.port();
            host->pool_host = "127.0.0.1";
            host->pool_port = closed.port();
            host->vpn_ip.reset();
        }
        auto text = config_to_toml(config);
        ASSERT_TRUE(text.ok());
        home.write(".vorq/vorq.toml", *text);
    }

    std::unique_ptr<PtyScreen> start(const std::string& view, PtyOptions options = {}) {
        if (!home.exists(".vorq/vorq.toml")) write_settings();
        options.args = {view};
        return PtyScreen::start_vorq(home, std::move(options));
    }

    // The view through the driver: refresh period and limits in milliseconds; with `linger`, the
    // process stays that long after the view has ended.
    std::unique_ptr<PtyScreen> start_driver(const std::string& view, int period, int node_limit = 2000,
                                            int agent_limit = 2000, std::optional<int> linger = std::nullopt) {
        if (!home.exists(".vorq/vorq.toml")) write_settings();
        PtyOptions options;
        options.args = {view, (home.path() / ".vorq/vorq.toml").string(), std::to_string(period),
                        std::to_string(node_limit), std::to_string(agent_limit)};
        if (linger) options.args.push_back(std::to_string(*linger));
        return PtyScreen::start(VORQ_VIEW_DRIVER, std::move(options));
    }

    static void expect_given_back(const PtyScreen& screen) {
        EXPECT_TRUE(screen.alternate_screen_entered());
        EXPECT_FALSE(screen.alternate_screen());
        EXPECT_TRUE(screen.cursor_was_hidden());
        EXPECT_TRUE(screen.cursor_visible());
        EXPECT_TRUE(screen.modes_restored());
    }

    // Quits with `key` and expects success and the terminal given back, within `limit`.
    static void quit_with(PtyScreen& screen, std::string_view key, std::chrono::milliseconds limit = k_screen_wait) {
        const auto started = Clock::now();
        screen.send(key);
        const auto end = screen.wait_exit(limit);
        ASSERT_TRUE(end) << "still running\n" << screen.screen_text();
        EXPECT_LT(Clock::now() - started, limit);
        EXPECT_TRUE(end->exited);
        EXPECT_EQ(end->code, 0) << screen.screen_text();
        expect_given_back(screen);
    }

    TempDir home;
    FakeNode node;
    FakeHttpServer agent;
    ClosedLoopbackPort closed;
};

// ---- block explorer ---------------------------------------------------------------------------

TEST_F(ViewScreen, ExplorerShowsTheTipAndTheTwentyNewestBlocks) {
    auto screen = start("explorer");
    ASSERT_TRUE(screen->wait_for_text("Height: 25")) << screen->screen_text();
    ASSERT_TRUE(screen->wait_for_text("\u2502  6 "));
    EXPECT_TRUE(screen->alternate_screen());
    EXPECT_FALSE(screen->cursor_visible());
    EXPECT_TRUE(screen->raw_mode());

    const auto lines = screen->screen_lines();
    EXPECT_TRUE(lines[0].starts_with("\u250c\u2500") && lines[0].ends_with("\u2500\u2510"));
    EXPECT_EQ(lines[0].size(), 3u * 100);
    EXPECT_TRUE(lines[1].starts_with("\u2502  VORQ Block Explorer   "));
    EXPECT_TRUE(lines[3].starts_with("\u250cChain\u2500"));
    EXPECT_TRUE(lines[4].starts_with("\u2502  Height: 25   Tip: 0123456789abcdef\u2026   Peers: 3   "));
    EXPECT_TRUE(lines[6].starts_with("\u250cBlocks (\u2191\u2193/jk to scroll, r refresh, q quit)\u2500"));
    EXPECT_TRUE(lines[7].starts_with("\u2502  Height     Hash "));
    EXPECT_TRUE(lines[8].starts_with("\u2502\u25b6 25         ffeeddccbbaa99887766...")) << lines[8];
    EXPECT_TRUE(lines[27].starts_with("\u2502  6          ffeeddccbbaa99887766...")) << lines[27];
    EXPECT_NE(lines[8].find("  2      2024-01-01T00:00:00Z"), std::string::npos) << lines[8];
    EXPECT_EQ(lines[38], "  q quit   r refresh   \u2191\u2193 scroll   auto-refresh every 10s");
    EXPECT_EQ(count_of(node, "getBlockByHeight"), 20u);

    EXPECT_EQ(screen->style_of("\u250c\u2500"), (CellStyle{false, 3, -1}));  // yellow border
    EXPECT_EQ(screen->style_of("VORQ"), (CellStyle{true, 3, -1}));
    EXPECT_EQ(screen->style_of("Block Explorer"), (CellStyle{false, 15, -1}));
    EXPECT_EQ(screen->style_of("Height: 25"), (CellStyle{false, 6, -1}));
    EXPECT_EQ(screen->style_of("Timestamp"), (CellStyle{true, 3, -1}));
    EXPECT_EQ(screen->style_at({8, 1}), (CellStyle{true, -1, 8}));   // the highlight symbol
    EXPECT_EQ(screen->style_at({8, 60}), (CellStyle{true, -1, 8}));  // across the whole row
    EXPECT_EQ(screen->style_at({9, 3}), (CellStyle{}));
    EXPECT_EQ(screen->style_at({38, 2}), (CellStyle{false, 8, -1}));

    quit_with(*screen, "q");
    EXPECT_FALSE(screen->shows("Block Explorer"));  // the operator's own screen is back
}

TEST_F(ViewScreen, ExplorerKeysMoveTheHighlightAndOthersDoNothing) {
    auto screen = start("explorer");
    ASSERT_TRUE(screen->wait_for_text("\u2502  6 "));
    const auto selected_is = [&](std::string_view height) {
        return screen->wait_for([&] { return line_starting(*screen, k_selected).starts_with(std::string(k_selected) + std::string(height) + " "); });
    };
    screen->send("j");
    EXPECT_TRUE(selected_is("24"));
    screen->send(keys::down);
    EXPECT_TRUE(selected_is("23"));
    screen->send("k");
    EXPECT_TRUE(selected_is("24"));
    screen->send(keys::up);
    EXPECT_TRUE(selected_is("25"));
    screen->send(keys::up);  // on the first row: stays

    // Keys that do nothing, then one that does: the highlight moves exactly one row and no
    // refresh was asked for.
    const std::size_t asked = count_of(node, "getChainInfo");
    for (const std::string_view key : {std::string_view("J"), std::string_view("K"), std::string_view("Q"),
                                       std::string_view("R"), std::string_view("C"), std::string_view("c"),
                                       k_ctrl_alt_c, keys::escape, keys::left, keys::enter})
        screen->send(key);
    screen->send("j");
    EXPECT_TRUE(selected_is("24"));
    EXPECT_EQ(count_of(node, "getChainInfo"), asked);
    EXPECT_TRUE(screen->alternate_screen());

    // Down past the last row stays on it.
    for (int i = 0; i < 25; ++i) screen->send("j");
    EXPECT_TRUE(selected_is("6"));
    quit_with(*screen, keys::ctrl_c);
}

TEST_F(ViewScreen, ExplorerRefreshesOnRAndShowsTheNodeGoingAwayAndComingBack) {
    auto screen = start("explorer");
    ASSERT_TRUE(screen->wait_for_text("\u2502  6 "));
    node.on("getBlockByHeight", block(9));
    screen->send("r");
    ASSERT_TRUE(screen->wait_for([&] { return screen->screen_lines()[8].find("  9      2024") != std::string::npos; }))
        << screen->screen_text();
    EXPECT_EQ(count_of(node, "getChainInfo"), 2u);

    node.set_behaviour(FakeConnection::Reset);
    screen->send("r");
    const std::string message =
        "\u2502  \u2717 Node unreachable: Cannot reach node at 127.0.0.1:" + std::to_string(node.port());
    ASSERT_TRUE(screen->wait_for_text(message)) << screen->screen_text();
    EXPECT_EQ(screen->style_of("\u2717 Node"), (CellStyle{false, 1, -1}));
    EXPECT_TRUE(screen->shows("\u2502\u25b6 25 "));  // the rows of the last good refresh stay

    node.set_behaviour(FakeConnection::Answer);
    screen->send("r");
    ASSERT_TRUE(screen->wait_for_text("  Height: 25   Tip: "));
    EXPECT_FALSE(screen->shows("\u2717"));
    quit_with(*screen, "q");
}

TEST_F(ViewScreen, EachViewQuitsAtOnceWhileARefreshWaitsOnANodeThatNeverAnswers) {
    struct Case {
        std::string view;
        std::string_view key;
        std::string loading;
    };
    const std::vector<Case> cases = {
        {"explorer", "q", "\u27f3 loading..."},
        {"explorer", keys::ctrl_c, "\u27f3 loading..."},
        {"monitor", "q", "Stack Monitor  \u27f3"},
        {"monitor", keys::ctrl_c, "Stack Monitor  \u27f3"},
    };
    node.set_behaviour(FakeConnection::Stall);
    agent.route("GET", "/health", Reply(200, "{}").with_delay(60s));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        const std::size_t before = count_of(node, "getChainInfo");
        auto screen = start(c.view);
        // The first frame comes at once, marked as loading; the keys work meanwhile.
        ASSERT_TRUE(screen->wait_for_text(c.loading)) << screen->screen_text();
        ASSERT_TRUE(screen->wait_for([&] { return count_of(node, "getChainInfo") > before; }));
        // Nothing has answered: frames only, no values made up in their place.
        for (const std::string_view value : {"Height:", "online", "unreachable", "miners=", "Seed Node"})
            EXPECT_FALSE(screen->shows(value)) << value << "\n" << screen->screen_text();
        screen->send("r");
        quit_with(*screen, c.key, k_prompt_exit);
    }
}

TEST_F(ViewScreen, QuittingStopsTheRefreshLeftWaitingOnTheNode) {
    // The process goes on after the view, as under the menu. Every call after the first waits out
    // the node's limit; once the view has ended, the refresh it left behind makes at most the call
    // it was starting, none after that.
    constexpr int limit = 250;
    struct Case {
        std::string view;
        std::string waiting_on;  // the call the refresh waits on when "q" comes
    };
    for (const Case& c : {Case{"explorer", "getBlockByHeight"}, Case{"monitor", "getNodeInfo"}}) {
        SCOPED_TRACE(c.view);
        node.set_behaviour(FakeConnection::Stall);
        node.push_behaviour(FakeConnection::Answer);  // getChainInfo
        const auto calls = [&] { return node.requests().size() + agent.requests().size(); };
        const std::size_t before = count_of(node, c.waiting_on);
        auto screen = start_driver(c.view, 60'000, limit, limit, 4 * limit);  // time for several more calls
        ASSERT_TRUE(screen->wait_for([&] { return count_of(node, c.waiting_on) > before; })) << screen->screen_text();
        screen->send("q");
        ASSERT_TRUE(screen->wait_for_text("view ended")) << screen->screen_text();
        const std::size_t at_end = calls();
        const auto end = screen->wait_exit();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->code, 0);
        EXPECT_LE(calls(), at_end + 1);
    }
}

// A view whose first refresh brings the value 1 and whose later ones wait for the key "t", then
// throw.
class ThrowingView final : public LiveView {
public:
    void draw(tui::Buffer& frame) override {
        const std::string text = "value " + std::to_string(m_value) + (m_loading ? " loading" : "");
        tui::Paragraph{{tui::Line{{tui::Span{text, {}}}}}}.render(frame.area(), frame);
    }
    ViewKey on_key(const Key& key) override {
        if (key.text == "q") return ViewKey::quit;
        if (key.text == "r") return ViewKey::refresh;
        if (key.text == "t") {
            m_go->store(true);
            m_go->notify_all();
        }
        return ViewKey::none;
    }
    RefreshWork begin_refresh() override {
        if (m_begun++ == 0)
            return [this](std::stop_token) -> RefreshResult {
                return [this] {
                    m_value = 1;
                    m_loading = false;
                };
            };
        return [go = m_go](std::stop_token) -> RefreshResult {
            go->wait(false);
            throw std::runtime_error("no answer");
        };
    }
    void set_loading(bool on) override { m_loading = on; }

private:
    int m_value = 0;
    bool m_loading = false;
    int m_begun = 0;
    std::shared_ptr<std::atomic<bool>> m_go = std::make_shared<std::atomic<bool>>(false);
};

TEST(LiveViewLoop, ARefreshThatThrowsTakesTheLoadingMarkAwayAndKeepsTheValues) {
    auto screen = PtyScreen::start_function(
        [] {
            ThrowingView view;
            LiveViewOptions options;
            options.refresh_period = std::chrono::hours(1);
            options.loading_mark_delay = std::chrono::milliseconds(0);
            return run_live_view(view, options) ? 0 : 1;
        },
        {});
    ASSERT_TRUE(screen->wait_for([&] { return screen->screen_lines()[0] == "value 1"; })) << screen->screen_text();
    screen->send("r");
    ASSERT_TRUE(screen->wait_for_text("value 1 loading")) << screen->screen_text();
    screen->send("t");
    ASSERT_TRUE(screen->wait_for([&] { return screen->screen_lines()[0] == "value 1"; })) << screen->screen_text();
    screen->send("q");
    const auto end = screen->wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
}

TEST_F(ViewScreen, TheKeysWorkAndALoadingMarkShowsWhileARefreshWaits) {
    auto screen = start("explorer");
    ASSERT_TRUE(screen->wait_for_text("\u2502  6 "));
    EXPECT_FALSE(screen->shows("\u27f3"));  // a quick refresh shows no mark
    node.set_behaviour(FakeConnection::Stall);
    const std::size_t before = count_of(node, "getChainInfo");
    screen->send("r");
    ASSERT_TRUE(screen->wait_for([&] { return count_of(node, "getChainInfo") > before; }));
    ASSERT_TRUE(screen->wait_for_text("Block Explorer  \u27f3 loading..."));
    screen->send("j");
    ASSERT_TRUE(screen->wait_for_text("\u2502\u25b6 24 "));
    screen->send("r");  // one more, after the one that waits
    screen->send(keys::down);
    ASSERT_TRUE(screen->wait_for_text("\u2502\u25b6 23 "));
    EXPECT_TRUE(screen->shows("  Height: 25   Tip: "));  // the last good values stay meanwhile
    quit_with(*screen, "q", k_prompt_exit);
}

TEST_F(ViewScreen, SignalsGiveTheTerminalBack) {
    for (const std::string view : {"explorer", "monitor"}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(view + " " + std::to_string(signal));
            auto screen = start(view);
            ASSERT_TRUE(screen->wait_for_text(view == "explorer" ? "Height: 25" : "tick #1"));
            screen->kill(signal);
            const auto end = screen->wait_exit();
            ASSERT_TRUE(end);
            EXPECT_FALSE(end->exited);
            EXPECT_EQ(end->signal, signal);
            expect_given_back(*screen);
        }
    }
    // Also while a refresh waits.
    node.set_behaviour(FakeConnection::Stall);
    const std::size_t before = count_of(node, "getChainInfo");
    auto screen = start("explorer");
    ASSERT_TRUE(screen->wait_for_text("\u27f3 loading..."));
    ASSERT_TRUE(screen->wait_for([&] { return count_of(node, "getChainInfo") > before; }));
    screen->kill(SIGTERM);
    const auto end = screen->wait_exit(k_prompt_exit);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->signal, SIGTERM);
    expect_given_back(*screen);
}

TEST_F(ViewScreen, TinyTerminalsDrawWhatFitsAndStillQuit) {
    for (const std::string view : {"explorer", "monitor"}) {
        for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{1, 1}, {2, 5}, {5, 20}, {9, 30}, {14, 40}}) {
            SCOPED_TRACE(view + " " + std::to_string(rows) + "x" + std::to_string(cols));
            const std::size_t before = count_of(node, "getChainInfo");
            auto screen = start(view, PtyOptions{.rows = rows, .cols = cols});
            ASSERT_TRUE(screen->wait_for([&] { return count_of(node, "getChainInfo") > before; }));
            ASSERT_TRUE(screen->wait_for([&] { return screen->alternate_screen() && screen->screen_text() != ""; }));
            if (rows >= 2) {
                EXPECT_TRUE(screen->screen_lines()[0].starts_with("\u250c"));
            }
            for (const std::string_view key : {std::string_view("j"), keys::down, std::string_view("k"), std::string_view("r")})
                screen->send(key);
            quit_with(*screen, "q");
        }
    }
}

TEST_F(ViewScreen, AResizedTerminalIsDrawnWholeAtItsNewSize) {
    auto screen = start("explorer");
    ASSERT_TRUE(screen->wait_for_text("\u2502  6 "));
    const std::size_t drawn = screen->output().size();
    screen->resize(20, 60);
    const std::string top = "\u250c" + [] {
        std::string rule;
        for (int i = 0; i < 58; ++i) rule += "\u2500";
        return rule;
    }() + "\u2510";
    ASSERT_TRUE(screen->wait_for([&] { return screen->screen_lines()[0] == top; })) << screen->screen_text();
    ASSERT_TRUE(screen->wait_for([&] { return screen->screen_lines()[18].starts_with("  q quit   r refresh"); }))
        << screen->screen_text();
    // Whole: the screen was cleared first.
    EXPECT_NE(screen->output().find("\x1b[2J", drawn), std::string::npos);
    EXPECT_TRUE(screen->screen_lines()[8].starts_with("\u2502\u25b6 25 "));

    screen->resize(30, 120);
    ASSERT_TRUE(screen->wait_for([&] { return screen->screen_lines()[28].starts_with("  q quit"); })) << screen->screen_text();
    EXPECT_EQ(screen->screen_lines()[0].size(), std::string("\u250c").size() * 120);
    screen->send("j");
    ASSERT_TRUE(screen->wait_for_text("\u2502\u25b6 24 "));
    quit_with(*screen, "q");

    auto monitor = start("monitor");
    ASSERT_TRUE(monitor->wait_for_text("tick #1"));
    monitor->resize(12, 50);
    ASSERT_TRUE(monitor->wait_for([&] { return monitor->screen_lines()[0].size() == std::string("\u250c").size() * 50; }));
    EXPECT_TRUE(monitor->shows("tick #1"));
    quit_with(*monitor, "q");
}

TEST_F(ViewScreen, AutomaticRefreshesKeepTheirRhythmWhateverTheKeys) {
    // Short period: refreshes come by themselves and show what changed.
    {
        auto screen = start_driver("explorer", 200);
        ASSERT_TRUE(screen->wait_for_text("\u2502  6 "));
        node.on("getBlockByHeight", block(7));
        ASSERT_TRUE(screen->wait_for([&] { return screen->screen_lines()[8].find("  7      2024") != std::string::npos; }));
        ASSERT_TRUE(screen->wait_for([&] { return count_of(node, "getChainInfo") >= 4; }));
        quit_with(*screen, "q");
    }
    // "r" between two automatic refreshes does not move the next one.
    const Clock::time_point launched = Clock::now();
    const auto asked = [&] {
        std::vector<Clock::time_point> times;
        for (const auto t : times_of(node, "getChainInfo"))
            if (t >= launched) times.push_back(t);
        return times;
    };
    // The first refresh is on the screen before "r", which comes 600 ms after it started: the next
    // automatic one is still due 2 s after the first, so well under 2 s after "r". Had the key
    // moved it, it would come 2 s after the refresh of "r" ended.
    auto screen = start_driver("explorer", 2000);
    ASSERT_TRUE(screen->wait_for_text("\u2502  6 "));
    const Clock::time_point first = asked().at(0);
    ASSERT_TRUE(screen->wait_for([&] { return Clock::now() - first > 600ms; }));
    screen->send("r");
    ASSERT_TRUE(screen->wait_for([&] { return asked().size() >= 3; }, 10s));
    const auto times = asked();
    const auto manual = times.at(1);
    const auto automatic = times.at(2);
    EXPECT_GE(automatic - first, 2000ms);
    EXPECT_LT(automatic - manual, 2000ms) << "the key moved the automatic refresh";
    quit_with(*screen, "q");
}

// ---- stack monitor ----------------------------------------------------------------------------

TEST_F(ViewScreen, MonitorShowsEachLayerAndRefreshesOnlyOnR) {
    auto screen = start("monitor");
    ASSERT_TRUE(screen->wait_for_text("tick #1")) << screen->screen_text();
    const auto lines = screen->screen_lines();
    EXPECT_TRUE(lines[1].starts_with("\u2502  VORQ Stack Monitor  tick #1 "));
    EXPECT_TRUE(lines[3].starts_with("\u250cL1 \u2014 Core\u2500"));
    EXPECT_TRUE(lines[4].starts_with("\u2502  \u25cf L1 Core Node   online  height=123456  peers=7  tip=0123456789abcdef\u2026 "));
    EXPECT_TRUE(lines[5].starts_with("\u2502  \u25cf L1 Seed Node   (p2p connected) "));
    EXPECT_TRUE(lines[11].starts_with("\u2502  \u25cf Stratum pool   miners=4  hashrate=0.0 kH/s "));
    EXPECT_TRUE(lines[18].starts_with("\u2502  \u25cf Ombrasel   online  model=ombrasel-v2.2  sessions=2 "));
    EXPECT_TRUE(lines[19].starts_with("\u2502  \u25cf Fluxen / QELM     (via agent) "));
    EXPECT_TRUE(lines[24].starts_with("\u250cBlock height (relative)\u2500"));
    EXPECT_NE(lines[24].find("\u250cHashrate (kH/s)\u2500"), std::string::npos);
    EXPECT_EQ(lines[38], "  q quit   r refresh   auto-refresh every 5s");
    // The one height sample so far (456) is the newest bar, full height, in green.
    EXPECT_EQ(screen->style_at({36, 40}), (CellStyle{false, 2, -1}));
    EXPECT_EQ(lines[36].substr(0, 3 + 39 + 3), "\u2502" + std::string(39, ' ') + "\u2588");
    EXPECT_EQ(screen->style_of("\u25cf L1 Core"), (CellStyle{false, 2, -1}));
    EXPECT_EQ(screen->style_of("\u25cf Stratum"), (CellStyle{false, 6, -1}));
    EXPECT_EQ(screen->style_of("\u25cf Ombrasel"), (CellStyle{false, 5, -1}));
    EXPECT_EQ(screen->style_of("Stack Monitor"), (CellStyle{true, 15, -1}));

    for (const std::string_view key : {keys::up, keys::down, std::string_view("j"), std::string_view("k"),
                                       std::string_view("Q"), std::string_view("R"), std::string_view("c"), keys::escape})
        screen->send(key);
    screen->send("r");
    ASSERT_TRUE(screen->wait_for_text("tick #2"));
    screen->send("r");
    ASSERT_TRUE(screen->wait_for_text("tick #3"));
    EXPECT_EQ(count_of(node, "getChainInfo"), 3u);
    quit_with(*screen, "q");
}

TEST_F(ViewScreen, MonitorWithTheNodeDownOrTheAgentAway) {
    write_settings(closed.port());
    auto screen = start("monitor");
    const std::string down =
        "\u2502  \u25cf L1 Core Node   Node: Cannot reach node at 127.0.0.1:" + std::to_string(closed.port());
    ASSERT_TRUE(screen->wait_for_text(down)) << screen->screen_text();
    EXPECT_EQ(screen->style_of("\u25cf L1 Core"), (CellStyle{false, 1, -1}));
    EXPECT_EQ(screen->style_of("\u25cf Ombrasel"), (CellStyle{false, 5, -1}));
    quit_with(*screen, keys::ctrl_c);

    write_settings(0, "http://127.0.0.1:" + std::to_string(closed.port()));
    auto away = start("monitor");
    ASSERT_TRUE(away->wait_for_text("\u2502  \u25cf Ombrasel   unreachable \u2014 start with: vorq agent start"))
        << away->screen_text();
    EXPECT_EQ(away->style_of("\u25cf Ombrasel"), (CellStyle{false, 1, -1}));
    quit_with(*away, "q");
}

TEST_F(ViewScreen, MonitorThroughManyAllZeroSamples) {
    node.on("getChainInfo", Json{{"chain_height", 0}});
    node.on("getMempoolInfo", Json::object());
    auto screen = start_driver("monitor", 10);
    ASSERT_TRUE(screen->wait_for_text("tick #45")) << screen->screen_text();
    // Every chart is empty: only borders and titles, no bar.
    for (const auto& line : screen->screen_lines())
        for (const char* bar : {"\u2581", "\u2584", "\u2588"}) EXPECT_EQ(line.find(bar), std::string::npos) << line;
    quit_with(*screen, "q");
}

TEST_F(ViewScreen, WithoutATerminalTheViewsFail) {
    write_settings();
    for (const std::string view : {"explorer", "monitor"}) {
        RunOptions options;
        options.args = {view};
        const RunResult result = run_vorq_home(home, options);
        EXPECT_EQ(result.code, 1) << view;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("Error: Cannot set up the terminal\n")) << result.err;
    }
}

}  // namespace
}  // namespace vorq::test
