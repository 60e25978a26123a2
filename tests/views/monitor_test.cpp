// The stack monitor's parts in this process: one refresh against the fake node and the fake agent
// service (calls in order, what each failure keeps, the samples), the screen drawn into a cell
// buffer (texts, colours, the charts with all-zero and extreme samples, every terminal size), and
// its keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "commands/monitor.hpp"
#include "fake_http.hpp"
#include "fake_node.hpp"

namespace vorq {
namespace {

using test::ClosedLoopbackPort;
using test::FakeHttpServer;
using test::FakeNode;
using tui::Colour;
using Json = nlohmann::json;
using Reply = FakeHttpServer::Reply;

MonitorLimits quick() {
    MonitorLimits limits;
    limits.node.connect_timeout = std::chrono::milliseconds(2000);
    limits.node.request_timeout = std::chrono::milliseconds(2000);
    limits.node.max_retries = 0;
    limits.agent_health = std::chrono::milliseconds(2000);
    limits.agent_read = std::chrono::milliseconds(2000);
    return limits;
}

std::vector<std::string> methods_of(const FakeNode& node) {
    std::vector<std::string> methods;
    for (const auto& request : node.requests()) methods.push_back(request.method);
    return methods;
}

std::vector<std::string> paths_of(const FakeHttpServer& service) {
    std::vector<std::string> paths;
    for (const auto& request : service.requests()) paths.push_back(request.method + " " + request.path);
    return paths;
}

class MonitorRefresh : public testing::Test {
protected:
    void SetUp() override {
        node.on("getChainInfo", Json{{"chain_height", 123456}, {"tip_hash", "0123456789abcdef99"}});
        node.on("getNodeInfo", Json{{"known_peers", 7}});
        node.on("getMempoolInfo", Json{{"mempool_transactions", 3}});
        agent.route("GET", "/health", Reply(200, "{}"));
        agent.route("GET", "/status", Reply(200, R"({"model":"ombrasel-v2.2","sessions":2})"));
    }
    void refresh(MonitorState& state, std::uint16_t port = 0) {
        fetch_monitor_snapshot(state, FakeNode::host(), port == 0 ? node.port() : port, agent.base_url(), quick());
    }

    FakeNode node;
    FakeHttpServer agent;
};

// A fresh state holds 40 zero samples in each chart, a tick of 0, the loading mark set and the
// agent marked offline, all before any request is made.
TEST_F(MonitorRefresh, StartsEmptyWithFortyZerosInEachChart) {
    const MonitorState state = new_monitor_state();
    EXPECT_EQ(state.height_history, std::vector<std::uint64_t>(40, 0));
    EXPECT_EQ(state.hashrate_history, std::vector<std::uint64_t>(40, 0));
    EXPECT_EQ(state.tick, 0u);
    EXPECT_TRUE(state.loading);
    EXPECT_FALSE(state.agent_online);
}

// One refresh makes three node calls, each with an empty params object, then agent health followed
// by status. The height sample kept here is 456 for height 123456; the later expectations (999 to
// 999, 1000 to 0, 1001 to 1) all fit the height modulo 1000.
TEST_F(MonitorRefresh, ReadsTheNodeAndTheAgentInOrder) {
    MonitorState state = new_monitor_state();
    refresh(state);
    EXPECT_EQ(methods_of(node), (std::vector<std::string>{"getChainInfo", "getNodeInfo", "getMempoolInfo"}));
    for (const auto& request : node.requests()) EXPECT_NE(request.line.find("\"params\":{}"), std::string::npos);
    EXPECT_EQ(paths_of(agent), (std::vector<std::string>{"GET /health", "GET /status"}));
    EXPECT_FALSE(state.error);
    EXPECT_EQ(state.height, 123456u);
    EXPECT_EQ(state.peers, 7u);
    EXPECT_EQ(state.tip_hash, "0123456789abcdef99");
    EXPECT_EQ(state.mempool_txs, 3u);
    // The fake node's replies carry no hashrate, so the value stays 0.0 and the hashrate chart
    // gets a zero sample.
    EXPECT_EQ(state.hashrate, 0.0);
    EXPECT_TRUE(state.agent_online);
    EXPECT_EQ(state.agent_model, "ombrasel-v2.2");
    EXPECT_EQ(state.sessions, 2u);
    ASSERT_EQ(state.height_history.size(), 40u);
    // The new sample is appended at the back while the oldest is dropped from the front, so the
    // chart keeps exactly 40 entries.
    EXPECT_EQ(state.height_history.back(), 456u);
    EXPECT_EQ(state.height_history.front(), 0u);
    EXPECT_EQ(state.hashrate_history, std::vector<std::uint64_t>(40, 0));
    EXPECT_EQ(state.tick, 1u);
    EXPECT_FALSE(state.loading);
}

// The stop is requested before the call, yet the first node call still goes out; after it nothing
// more is asked, no sample or tick is added, and loading is still cleared.
TEST_F(MonitorRefresh, AStoppedRefreshMakesNoFurtherCallsAndAddsNoSample) {
    MonitorState state = new_monitor_state();
    std::stop_source stop;
    stop.request_stop();
    fetch_monitor_snapshot(state, FakeNode::host(), node.port(), agent.base_url(), quick(), stop.get_token());
    EXPECT_EQ(methods_of(node), (std::vector<std::string>{"getChainInfo"}));
    EXPECT_TRUE(agent.requests().empty());
    EXPECT_EQ(state.tick, 0u);
    EXPECT_EQ(state.height_history, std::vector<std::uint64_t>(40, 0));
    EXPECT_FALSE(state.loading);
}

TEST_F(MonitorRefresh, NodeDownAgentUp) {
    MonitorState state = new_monitor_state();
    refresh(state);
    ClosedLoopbackPort closed;
    // The second refresh goes to a closed loopback port while the agent stays the fixture's, so
    // only the node part fails.
    refresh(state, closed.port());
    ASSERT_TRUE(state.error);
    EXPECT_EQ(*state.error, "Node: Cannot reach node at 127.0.0.1:" + std::to_string(closed.port()));
    // The node's values stay, the chart repeats the last height, the agent is still read.
    EXPECT_EQ(state.height, 123456u);
    EXPECT_EQ(state.peers, 7u);
    EXPECT_EQ(state.mempool_txs, 3u);
    // The failed refresh still appends a sample, a copy of the previous 456, and still advances
    // the tick to 2, so the chart keeps moving while the node is down.
    EXPECT_EQ(state.height_history[38], 456u);
    EXPECT_EQ(state.height_history[39], 456u);
    EXPECT_TRUE(state.agent_online);
    EXPECT_EQ(state.tick, 2u);
    // The next good refresh clears the message.
    refresh(state);
    EXPECT_FALSE(state.error);
}

TEST_F(MonitorRefresh, WhatEachFailedOrIncompleteReplyKeeps) {
    MonitorState state = new_monitor_state();
    refresh(state);
    // No chain_height: the height stays. No peers query answer: 0 peers. The mempool count is
    // read whatever the chain query did.
    FakeNode partial;
    // This reply uses the key "height" instead of "chain_height". The partial node has no
    // getNodeInfo answer and its mempool count is a string, yet no error is set.
    partial.on("getChainInfo", Json{{"height", 5}});
    partial.on("getMempoolInfo", Json{{"mempool_transactions", "many"}});
    refresh(state, partial.port());
    EXPECT_FALSE(state.error);
    EXPECT_EQ(state.height, 123456u);
    EXPECT_EQ(state.tip_hash, "");
    EXPECT_EQ(state.peers, 0u);
    EXPECT_EQ(state.mempool_txs, 0u);
    // All three calls are still made, in their usual order, even though the replies are
    // incomplete.
    EXPECT_EQ((std::vector<std::string>{"getChainInfo", "getNodeInfo", "getMempoolInfo"}), methods_of(partial));

    // A failed chain query skips the peers query.
    FakeNode broken;
    broken.on("getChainInfo", test::FakeReply::error(Json{{"code", -1}, {"message", "no"}}));
    broken.on("getMempoolInfo", Json{{"mempool_transactions", 9}});
    // Unlike the partial replies, an error reply to the chain query sets state.error. The mempool
    // count of 9 is still taken from the broken node.
    refresh(state, broken.port());
    EXPECT_TRUE(state.error);
    EXPECT_EQ((std::vector<std::string>{"getChainInfo", "getMempoolInfo"}), methods_of(broken));
    EXPECT_EQ(state.mempool_txs, 9u);

    // An agent whose status has no model: empty (drawn as "?"); sessions that are not a count: 0.
    agent.route("GET", "/status", Reply(200, R"({"sessions":-2})"));
    refresh(state);
    EXPECT_EQ(state.agent_model, "");
    EXPECT_EQ(state.sessions, 0u);

    // Offline: not asked for its status; model and sessions keep what they were.
    state.agent_model = "seen before";
    // The count is taken before the offline refresh so that exactly one new agent request, the
    // health check, can be asserted.
    const std::size_t asked = agent.requests().size();
    agent.route("GET", "/health", Reply(503, "{}"));
    refresh(state);
    EXPECT_FALSE(state.agent_online);
    EXPECT_EQ(state.agent_model, "seen before");
    EXPECT_EQ(paths_of(agent).size(), asked + 1);
    EXPECT_EQ(paths_of(agent).back(), "GET /health");
}

// Heights 999 and then 1000 give samples 999 and 0. Forty refreshes at 1001 then replace all 40
// entries with 1, and the tick reaches 2 + 40 = 42.
TEST_F(MonitorRefresh, EachRefreshAddsOneSampleToFortyAndOneTick) {
    MonitorState state = new_monitor_state();
    node.on("getChainInfo", Json{{"chain_height", 999}});
    refresh(state);
    node.on("getChainInfo", Json{{"chain_height", 1000}});
    refresh(state);
    EXPECT_EQ(state.height_history[38], 999u);
    EXPECT_EQ(state.height_history[39], 0u);

    node.on("getChainInfo", Json{{"chain_height", 1001}});
    for (int i = 0; i < 40; ++i) refresh(state);
    EXPECT_EQ(state.height_history, std::vector<std::uint64_t>(40, 1));  // no initial zero is left
    EXPECT_EQ(state.hashrate_history.size(), 40u);
    EXPECT_EQ(state.tick, 42u);
}

// The cases fit dividing by 1000 and truncating: 999.9 gives 0 and 1999.9 gives 1. Negative, NaN
// and minus infinity give 0, and anything at or above 2^64 thousand gives the largest uint64. 2^63
// thousand converts exactly.
TEST(MonitorSamples, HashrateSampleDropsTheFractionAndSaturates) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    const std::vector<std::pair<double, std::uint64_t>> cases = {
        {0.0, 0},
        {999.9, 0},
        {1999.9, 1},
        {-5000.0, 0},
        {std::nan(""), 0},
        {1.8446744073709552e22, most},  // 2^64 kH/s
        {1e30, most},
        {std::numeric_limits<double>::infinity(), most},
        {-std::numeric_limits<double>::infinity(), 0},
        {9.2233720368547758e21, 9223372036854775808u},  // 2^63 kH/s
    };
    for (const auto& [hashrate, sample] : cases) EXPECT_EQ(hashrate_sample(hashrate), sample) << hashrate;
}

// ---- drawing ----------------------------------------------------------------------------------

std::string row(const tui::Buffer& frame, int y) {
    // Trailing padding, then one right border and the padding before it, are stripped so that
    // expectations only name the left part of each boxed line.
    std::string text = frame.row_text(y);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The vertical box-drawing character (U+2502) is three bytes in UTF-8, so the resize removes
    // those bytes.
    const std::string border = "\u2502";
    if (text.ends_with(border)) text.resize(text.size() - border.size());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Builds by hand the state that one refresh against the fixture replies produces: each history is
// shifted by one, samples 456 and 0 are appended, and the tick is 1.
MonitorState drawn_state() {
    MonitorState state = new_monitor_state();
    state.loading = false;
    state.height = 123456;
    state.peers = 7;
    state.tip_hash = "0123456789abcdef99";
    state.mempool_txs = 3;
    state.agent_online = true;
    state.agent_model = "ombrasel-v2.2";
    state.sessions = 2;
    state.height_history.erase(state.height_history.begin());
    state.height_history.push_back(456);
    state.hashrate_history.erase(state.hashrate_history.begin());
    state.hashrate_history.push_back(0);
    state.tick = 1;
    return state;
}

// At 100 by 40 the rows are: the title at 1, the core box from 3, the pool box from 10, the AI box
// from 17, the charts from 24 to 37, and the key help at 38.
TEST(MonitorScreen, TheSixAreasAtOneHundredByForty) {
    tui::Buffer frame(tui::Rect{0, 0, 100, 40});
    draw_monitor(frame, drawn_state());
    EXPECT_EQ(row(frame, 1), "\u2502  VORQ Stack Monitor  tick #1");
    EXPECT_TRUE(row(frame, 3).starts_with("\u250cL1 \u2014 Core\u2500"));
    // The 18-character tip hash is drawn as its first 16 characters followed by an ellipsis.
    EXPECT_EQ(row(frame, 4), "\u2502  \u25cf L1 Core Node   online  height=123456  peers=7  tip=0123456789abcdef\u2026");
    EXPECT_EQ(row(frame, 5), "\u2502  \u25cf L1 Seed Node   (p2p connected)");
    EXPECT_TRUE(row(frame, 10).starts_with("\u250cL1 \u2014 Pool\u2500"));
    // miners=3 matches mempool_txs, which is 3, and not peers, which is 7.
    EXPECT_EQ(row(frame, 11), "\u2502  \u25cf Stratum pool   miners=3  hashrate=0.0 kH/s");
    EXPECT_TRUE(row(frame, 17).starts_with("\u250cL3 \u2014 AI Native\u2500"));
    EXPECT_EQ(row(frame, 18), "\u2502  \u25cf Ombrasel   online  model=ombrasel-v2.2  sessions=2");
    EXPECT_EQ(row(frame, 19), "\u2502  \u25cf Fluxen / QELM     (via agent)");
    // Charts: rows 24 to 37, two halves of 50 columns.
    EXPECT_TRUE(frame.row_text(24).starts_with("\u250cBlock height (relative)\u2500"));
    const std::string charts_top = frame.row_text(24);
    // The +3 skips the three UTF-8 bytes of the left chart's top-right corner. The right chart's
    // top-left corner follows at once, so the two halves touch.
    EXPECT_TRUE(charts_top.substr(charts_top.find("\u2510") + 3).starts_with("\u250cHashrate (kH/s)\u2500"));
    EXPECT_EQ(row(frame, 38), "  q quit   r refresh   auto-refresh every 5s");

    // at() takes the column first, then the row.
    EXPECT_EQ(frame.at(0, 0).style, tui::fg(Colour::yellow));
    EXPECT_EQ(frame.at(3, 1).style, tui::bold_fg(Colour::yellow));
    EXPECT_EQ(frame.at(9, 1).style, tui::bold_fg(Colour::white));
    EXPECT_EQ(frame.at(24, 1).style, tui::Style{});
    EXPECT_EQ(frame.at(3, 4).style, tui::fg(Colour::green));
    EXPECT_EQ(frame.at(3, 5).style, tui::fg(Colour::dark_gray));
    EXPECT_EQ(frame.at(3, 11).style, tui::fg(Colour::cyan));
    EXPECT_EQ(frame.at(3, 18).style, tui::fg(Colour::magenta));

    // The newest height sample is the only bar and fills its chart's height; inside the border
    // (48 columns) the 40 samples stand from the left, the last at column 40.
    for (int y = 25; y <= 36; ++y) {
        EXPECT_EQ(frame.at(40, y).symbol, "\u2588") << y;
        EXPECT_EQ(frame.at(40, y).style, tui::fg(Colour::green));
        EXPECT_EQ(frame.at(39, y).symbol, " ");
        // The hashrate chart is empty: every sample is 0 under an upper bound of 2.
        for (int x = 51; x < 99; ++x) EXPECT_EQ(frame.at(x, y).symbol, " ") << x << "," << y;
    }
}

// Before any refresh, loading is set and the tick is 0. The title shows the loading mark instead
// of a tick, and each status row holds only its left border.
TEST(MonitorScreen, BeforeTheFirstRefreshOnlyTheFramesAndTheMark) {
    tui::Buffer frame(tui::Rect{0, 0, 100, 40});
    draw_monitor(frame, new_monitor_state());
    EXPECT_EQ(row(frame, 1), "\u2502  VORQ Stack Monitor  \u27f3");
    for (const int y : {4, 5, 11, 18, 19}) EXPECT_EQ(row(frame, y), "\u2502") << y;
    EXPECT_TRUE(row(frame, 17).starts_with("\u250cL3 \u2014 AI Native\u2500"));
}

// With loading set, the mark replaces the tick even though tick is 1. The error text takes the
// core line's place in red, and the offline agent line turns red with a start hint.
TEST(MonitorScreen, LoadingErrorOfflineAndUnknownModel) {
    MonitorState state = drawn_state();
    state.loading = true;
    state.error = "Node: Cannot reach node at 127.0.0.1:9";
    state.agent_online = false;
    tui::Buffer frame(tui::Rect{0, 0, 100, 40});
    draw_monitor(frame, state);
    EXPECT_EQ(row(frame, 1), "\u2502  VORQ Stack Monitor  \u27f3");
    EXPECT_EQ(frame.at(22, 1).style, tui::fg(Colour::dark_gray));
    EXPECT_EQ(row(frame, 4), "\u2502  \u25cf L1 Core Node   Node: Cannot reach node at 127.0.0.1:9");
    EXPECT_EQ(frame.at(3, 4).style, tui::fg(Colour::red));
    EXPECT_EQ(row(frame, 18), "\u2502  \u25cf Ombrasel   unreachable \u2014 start with: vorq agent start");
    EXPECT_EQ(frame.at(3, 18).style, tui::fg(Colour::red));

    state.agent_online = true;
    state.agent_model = "";
    // The escape and bell bytes in the tip hash are drawn as U+FFFD, so they reach the buffer as
    // visible characters rather than raw control bytes.
    state.tip_hash = "a\x1b]0;evil\x07";
    state.error.reset();
    tui::Buffer again(tui::Rect{0, 0, 100, 40});
    draw_monitor(again, state);
    EXPECT_EQ(row(again, 18), "\u2502  \u25cf Ombrasel   online  model=?  sessions=2");
    EXPECT_EQ(row(again, 4),
              "\u2502  \u25cf L1 Core Node   online  height=123456  peers=7  tip=a\ufffd]0;evil\ufffd\u2026");
}

// Row 36 is the height chart's bottom inner row and row 25 its top; column 1 holds the first
// sample. Column 51 on row 25 is the top-left inner cell of the hashrate chart.
TEST(MonitorScreen, ChartsWithAllZeroAndExtremeSamples) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, most}) {
        SCOPED_TRACE(value);
        MonitorState state = new_monitor_state();
        state.loading = false;
        state.height_history.assign(40, value);
        state.hashrate_history.assign(40, value);
        tui::Buffer frame(tui::Rect{0, 0, 100, 40});
        draw_monitor(frame, state);
        // All-equal heights fill their chart (or leave it empty when 0); the hashrate chart's
        // upper bound stays above its samples, except at the very top of the range.
        const std::string height_bar = value == 0 ? " " : "\u2588";
        EXPECT_EQ(frame.at(1, 36).symbol, height_bar);
        EXPECT_EQ(frame.at(1, 25).symbol, height_bar);
        EXPECT_EQ(frame.at(51, 25).symbol, value == most ? "\u2588" : " ");
    }
}

// Heights 1 to 45 are each drawn with widths 1 to 11, then 12, 21 and so on in steps of 9 up to
// 120. Nothing is asserted, so the test only requires that every draw returns.
TEST(MonitorScreen, EverySizeOfTerminalDrawsWithoutFault) {
    const MonitorState state = drawn_state();
    for (int height = 1; height <= 45; ++height)
        for (int width = 1; width <= 120; width += (width < 12 ? 1 : 9)) {
            tui::Buffer frame(tui::Rect{0, 0, width, height});
            draw_monitor(frame, state);
        }
}

// q alone or with alt quits, and ctrl+c quits. Ctrl+alt+c, plain c, capitals and navigation keys
// all map to none.
TEST(MonitorKeys, QuitAndRefreshOnly) {
    // Builds a character key with the given text and modifier flags, ctrl first, then alt.
    const auto character = [](std::string text, bool ctrl = false, bool alt = false) {
        return Key{KeyCode::character, std::move(text), ctrl, alt};
    };
    EXPECT_EQ(monitor_key(character("q")), ViewKey::quit);
    EXPECT_EQ(monitor_key(character("q", false, true)), ViewKey::quit);
    EXPECT_EQ(monitor_key(character("c", true)), ViewKey::quit);
    EXPECT_EQ(monitor_key(character("r")), ViewKey::refresh);
    for (const Key& key : {character("c", true, true), character("c"), character("Q"), character("R"), character("j"),
                           character("k"), Key{KeyCode::up, {}, false, false}, Key{KeyCode::down, {}, false, false},
                           Key{KeyCode::escape, {}, false, false}})
        EXPECT_EQ(monitor_key(key), ViewKey::none) << key.text;
}

}  // namespace
}  // namespace vorq
