// The block explorer's parts in this process: one refresh against the fake node (calls in order,
// rows, fallbacks, gaps, an unreachable node), the screen drawn into a cell buffer (layout, texts,
// colours, the selection, cleaned node text, every terminal size), and its keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/explorer.hpp"
#include "fake_node.hpp"
#include "terminal/prompt.hpp"

namespace vorq {
namespace {

using test::FakeConnection;
using test::FakeNode;
using tui::Colour;
using Json = nlohmann::json;

// Small limits, no retries: a failed call fails at once.
NodeRpcOptions quick() {
    NodeRpcOptions options;
    options.connect_timeout = std::chrono::milliseconds(2000);
    options.request_timeout = std::chrono::milliseconds(2000);
    // No retries means one request per call, which keeps the request counts asserted below equal
    // to the calls made.
    options.max_retries = 0;
    return options;
}

// Heights of the table rows in their stored order, newest first after a refresh.
std::vector<std::uint64_t> heights_of(const ExplorerState& state) {
    std::vector<std::uint64_t> heights;
    for (const auto& row : state.blocks) heights.push_back(row.height);
    return heights;
}

// The heights asked for with getBlockByHeight, in order.
std::vector<std::uint64_t> asked_heights(const FakeNode& node) {
    std::vector<std::uint64_t> heights;
    for (const auto& request : node.requests()) {
        if (request.method != "getBlockByHeight") continue;
        // Each request's raw JSON line is parsed; at() throws if params or height is absent, which
        // fails the test.
        const Json line = Json::parse(request.line);
        heights.push_back(line.at("params").at("height").get<std::uint64_t>());
    }
    return heights;
}

TEST(ExplorerRefresh, AsksForTheTipThenTheNewestBlocksOneByOne) {
    FakeNode node;
    // A tip of 5 means six blocks, 5 down to 0, each fetched by its own call after the chain
    // query: 1 + 6 = 7 requests.
    node.on("getChainInfo", Json{{"height", 5}, {"tip_hash", "abc"}, {"peer_count", 3}});
    node.on("getBlockByHeight", Json{{"hash_hex", "h"}, {"tx_count", 2}, {"timestamp", "t"}});
    ExplorerState state;
    fetch_explorer_data(FakeNode::host(), node.port(), state, quick());

    EXPECT_FALSE(state.loading);
    EXPECT_TRUE(state.refreshed);
    EXPECT_FALSE(state.error);
    EXPECT_EQ(state.height, 5u);
    EXPECT_EQ(state.tip_hash, "abc");
    EXPECT_EQ(state.peer_count, 3u);
    EXPECT_EQ(heights_of(state), (std::vector<std::uint64_t>{5, 4, 3, 2, 1, 0}));
    // Every block reply is the same and holds no height, so the row's height is the one asked for.
    EXPECT_EQ(state.blocks[0], (explorer::BlockRow{5, "h", 2, "t"}));
    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].method, "getChainInfo");
    // The chain query is sent with an empty params object.
    EXPECT_EQ(Json::parse(requests[0].line).at("params"), Json::object());
    EXPECT_EQ(asked_heights(node), heights_of(state));
    // The height goes out as a JSON integer.
    EXPECT_NE(requests[1].line.find("\"params\":{\"height\":5}"), std::string::npos) << requests[1].line;
}

TEST(ExplorerRefresh, TwentyBlocksAtMostAndTheGenesisBlockAlone) {
    FakeNode node;
    node.on("getBlockByHeight", Json{{"hash_hex", "h"}});
    // Routes may be set in any order; the fake answers by method name.
    node.on("getChainInfo", Json{{"height", 30}});
    ExplorerState state;
    fetch_explorer_data(FakeNode::host(), node.port(), state, quick());
    // With tip 30 only the newest 20 blocks, 30 down to 11, are fetched; with the chain query that
    // makes 21 requests.
    ASSERT_EQ(state.blocks.size(), 20u);
    EXPECT_EQ(state.blocks.front().height, 30u);
    EXPECT_EQ(state.blocks.back().height, 11u);
    EXPECT_EQ(node.requests().size(), 21u);

    // A chain reply without `height` (or with one that is not a count) gives the tip 0.
    for (const Json& reply : {Json{{"chain_height", 9}}, Json{{"height", -3}}, Json{{"height", 2.5}},
                              Json{{"height", "7"}}, Json("not an object")}) {
        SCOPED_TRACE(reply.dump());
        node.on("getChainInfo", reply);
        fetch_explorer_data(FakeNode::host(), node.port(), state, quick());
        EXPECT_EQ(state.height, 0u);
        EXPECT_EQ(state.tip_hash, "");
        EXPECT_EQ(state.peer_count, 0u);
        // With a tip of 0 only the genesis block is asked for, giving one row.
        EXPECT_EQ(heights_of(state), (std::vector<std::uint64_t>{0}));
    }
}

TEST(ExplorerRefresh, EachBlockMemberFallsBackOnItsOwn) {
    struct Case {
        Json reply;
        explorer::BlockRow row;
    };
    // Each reply is read member by member: hash_hex when it is a string, else hash; tx_count when
    // it is a non-negative integer, else the length of a transactions array, else 0; timestamp
    // only when it is a string. A null reply gives all defaults.
    const std::vector<Case> cases = {
        {Json{{"hash", "x"}}, {0, "x", 0, ""}},
        {Json{{"hash_hex", "a"}, {"hash", "b"}}, {0, "a", 0, ""}},
        {Json{{"hash_hex", 5}, {"hash", "b"}}, {0, "b", 0, ""}},
        {Json{{"transactions", Json::array({1, 2, 3})}}, {0, "", 3, ""}},
        {Json{{"tx_count", 7}, {"transactions", Json::array({1})}}, {0, "", 7, ""}},
        {Json{{"tx_count", -1}, {"transactions", Json::array({1})}}, {0, "", 1, ""}},
        {Json{{"tx_count", "4"}, {"transactions", "x"}}, {0, "", 0, ""}},
        {Json{{"timestamp", 1700000000}}, {0, "", 0, ""}},
        {Json{{"timestamp", "2024-01-01T00:00:00Z"}}, {0, "", 0, "2024-01-01T00:00:00Z"}},
        {Json(nullptr), {0, "", 0, ""}},
    };
    FakeNode node;
    // Tip 0 limits each refresh to one block query, so every case yields exactly one row with
    // height 0.
    node.on("getChainInfo", Json{{"height", 0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        node.on("getBlockByHeight", c.reply);
        ExplorerState state;
        fetch_explorer_data(FakeNode::host(), node.port(), state, quick());
        ASSERT_EQ(state.blocks.size(), 1u);
        EXPECT_EQ(state.blocks[0], c.row);
    }
}

TEST(ExplorerRefresh, AFailedBlockQueryLeavesAGap) {
    FakeNode node;
    node.on("getChainInfo", Json{{"height", 4}});
    node.on("getBlockByHeight", Json{{"hash_hex", "h"}});
    // Queued behaviours apply to connections in order; once the queue runs out the fake answers
    // normally, as heights 2, 1 and 0 show.
    node.push_behaviour(FakeConnection::Answer);  // chain
    node.push_behaviour(FakeConnection::Answer);  // block 4
    node.push_behaviour(FakeConnection::Reset);   // block 3
    ExplorerState state;
    fetch_explorer_data(FakeNode::host(), node.port(), state, quick());
    // Block 3's failed call drops only its row; the refresh goes on and sets no error.
    EXPECT_EQ(heights_of(state), (std::vector<std::uint64_t>{4, 2, 1, 0}));
    EXPECT_FALSE(state.error);

    // A node that answers the chain query but no block query: an empty table, no message.
    FakeNode no_blocks;
    // No route for getBlockByHeight: every block query fails, yet the chain values are still
    // taken.
    no_blocks.on("getChainInfo", Json{{"height", 3}, {"tip_hash", "t"}});
    fetch_explorer_data(FakeNode::host(), no_blocks.port(), state, quick());
    EXPECT_TRUE(state.blocks.empty());
    EXPECT_FALSE(state.error);
    EXPECT_EQ(state.height, 3u);
}

TEST(ExplorerRefresh, AStoppedRefreshMakesNoFurtherCalls) {
    FakeNode node;
    node.on("getChainInfo", Json{{"height", 5}});
    node.on("getBlockByHeight", Json{{"hash_hex", "h"}});
    ExplorerState state;
    state.blocks.push_back({9, "old", 1, ""});
    std::stop_source stop;
    // Stopped before the call: only the chain query goes out, the previous rows stay, and loading
    // is cleared anyway.
    stop.request_stop();
    fetch_explorer_data(FakeNode::host(), node.port(), state, quick(), stop.get_token());
    EXPECT_EQ(node.requests().size(), 1u);
    EXPECT_EQ(heights_of(state), (std::vector<std::uint64_t>{9}));
    EXPECT_FALSE(state.loading);
}

TEST(ExplorerRefresh, AnUnreachableNodeKeepsTheLastGoodValues) {
    FakeNode node;
    node.on("getChainInfo", Json{{"height", 2}, {"tip_hash", "tip"}, {"peer_count", 4}});
    node.on("getBlockByHeight", Json{{"hash_hex", "h"}});
    ExplorerState state;
    fetch_explorer_data(FakeNode::host(), node.port(), state, quick());
    ASSERT_EQ(state.blocks.size(), 3u);

    node.set_behaviour(FakeConnection::Reset);
    // Set by hand to check that a failed refresh clears it.
    state.loading = true;
    fetch_explorer_data(FakeNode::host(), node.port(), state, quick());
    ASSERT_TRUE(state.error);
    // The error text puts Node unreachable before the connection failure, which names host and
    // port.
    EXPECT_EQ(*state.error, "Node unreachable: Cannot reach node at 127.0.0.1:" + std::to_string(node.port()));
    EXPECT_FALSE(state.loading);
    // Height, tip, peers and rows keep the values of the last good refresh.
    EXPECT_EQ(state.height, 2u);
    EXPECT_EQ(state.tip_hash, "tip");
    EXPECT_EQ(state.peer_count, 4u);
    EXPECT_EQ(state.blocks.size(), 3u);

    node.set_behaviour(FakeConnection::Answer);
    fetch_explorer_data(FakeNode::host(), node.port(), state, quick());
    // A later good refresh clears the error.
    EXPECT_FALSE(state.error);
}

// ---- drawing ----------------------------------------------------------------------------------

// Row y of the frame without its right border and trailing blanks.
std::string row(const tui::Buffer& frame, int y) {
    // row_text pads to the frame width; blanks go first, then one right border, then the blanks
    // before it, leaving the text as a test writes it.
    std::string text = frame.row_text(y);
    const std::string border = "\u2502";
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The border is a three-byte UTF-8 character, so its byte length is cut, not one char.
    if (text.ends_with(border)) text.resize(text.size() - border.size());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A table row as drawn: the border, the symbol's columns, the cells padded to their widths.
std::string table_line(std::string_view symbol, const std::vector<std::string>& cells, std::size_t hash_width) {
    // Column widths after the two-column symbol: Height 10, the given Hash width, TXs 6;
    // Timestamp, the last, gets no padding.
    const std::vector<std::size_t> widths = {10, hash_width, 6};
    std::string line = "\u2502" + std::string(symbol);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line += cells[i];
        const std::size_t width = display_width(cells[i]);
        // Each cell is padded to its width plus one separating blank; min keeps an overlong cell
        // from wrapping the unsigned subtraction and leaves it one blank. Example: Height has
        // width 6, so 10 - 6 + 1 = 5 blanks.
        if (i < widths.size()) line += std::string(widths[i] - std::min(widths[i], width) + 1, ' ');
    }
    while (line.ends_with(' ')) line.pop_back();
    return line;
}

ExplorerState sample_state() {
    ExplorerState state;
    state.loading = false;
    state.refreshed = true;
    state.height = 25;
    state.tip_hash = "0123456789abcdef0123";
    state.peer_count = 3;
    // Three blocks, 25 to 23, newest first; tx counts are 2h (50, 48, 46) and each timestamp's
    // seconds equal its height, so every column tells the rows apart. The 26-character hash is
    // longer than 20 and gets cut.
    for (std::uint64_t h = 25; h > 22; --h)
        state.blocks.push_back({h, "ffeeddccbbaa99887766554433", h * 2, "2024-01-01T00:00:" + std::to_string(h) + "Z"});
    return state;
}

TEST(ExplorerScreen, TheFourAreasAtOneHundredByForty) {
    tui::Buffer frame(tui::Rect{0, 0, 100, 40});
    ExplorerState state = sample_state();
    draw_explorer(frame, state);

    // At 100 columns the border is a corner, 98 lines and a corner; row 0 is compared whole,
    // trailing blanks included.
    EXPECT_EQ(frame.row_text(0), "\u250c" + repeat("\u2500", 98) + "\u2510");
    EXPECT_EQ(row(frame, 1), "\u2502  VORQ Block Explorer");
    EXPECT_EQ(row(frame, 3), "\u250cChain" + repeat("\u2500", 93) + "\u2510");
    // The 20-character tip shows its first 16 characters and an ellipsis.
    EXPECT_EQ(row(frame, 4), "\u2502  Height: 25   Tip: 0123456789abcdef\u2026   Peers: 3");
    EXPECT_TRUE(row(frame, 6).starts_with("\u250cBlocks (\u2191\u2193/jk to scroll, r refresh, q quit)\u2500"));
    // The symbol's two columns, then Height (10), Hash (22 and half the room left), TXs (6) and
    // Timestamp (20 and the other half), one blank apart.
    EXPECT_EQ(row(frame, 7), table_line("  ", {"Height", "Hash", "TXs", "Timestamp"}, 39));
    // After a refresh the first row is selected and marked by the arrow; each 26-character hash
    // shows its first 20 characters and three dots.
    EXPECT_EQ(row(frame, 8), table_line("\u25b6 ", {"25", "ffeeddccbbaa99887766...", "50", "2024-01-01T00:00:25Z"}, 39));
    EXPECT_EQ(row(frame, 9), table_line("  ", {"24", "ffeeddccbbaa99887766...", "48", "2024-01-01T00:00:24Z"}, 39));
    EXPECT_EQ(row(frame, 10), table_line("  ", {"23", "ffeeddccbbaa99887766...", "46", "2024-01-01T00:00:23Z"}, 39));
    // Only three rows exist, so the fourth body row stays empty inside the border.
    EXPECT_EQ(row(frame, 11), "\u2502");
    EXPECT_EQ(frame.row_text(37), "\u2514" + repeat("\u2500", 98) + "\u2518");
    // The footer lies below the last border, outside the bordered areas.
    EXPECT_EQ(row(frame, 38), "  q quit   r refresh   \u2191\u2193 scroll   auto-refresh every 10s");
    EXPECT_EQ(row(frame, 39), "");

    EXPECT_EQ(frame.at(0, 0).style, tui::fg(Colour::yellow));  // the title's border
    EXPECT_EQ(frame.at(3, 1).style, tui::bold_fg(Colour::yellow));
    EXPECT_EQ(frame.at(9, 1).style, tui::fg(Colour::white));
    EXPECT_EQ(frame.at(0, 3).style, tui::Style{});  // the other borders in default colours
    EXPECT_EQ(frame.at(4, 4).style, tui::fg(Colour::cyan));
    EXPECT_EQ(frame.at(3, 7).style, tui::bold_fg(Colour::yellow));
    const tui::Style highlight{std::nullopt, Colour::dark_gray, true};
    // The selected row's style covers the whole inner width, columns 1 to 98, not only its text:
    // no foreground, dark gray background, bold.
    for (int x = 1; x < 99; ++x) EXPECT_EQ(frame.at(x, 8).style, highlight) << x;
    EXPECT_EQ(frame.at(3, 9).style, tui::Style{});
    EXPECT_EQ(frame.at(2, 38).style, tui::fg(Colour::dark_gray));
}

TEST(ExplorerScreen, BeforeTheFirstRefreshOnlyTheFramesAndTheMark) {
    tui::Buffer frame(tui::Rect{0, 0, 100, 40});
    ExplorerState state;
    draw_explorer(frame, state);
    // A default state is still loading, so the title carries the mark and the chain and table
    // areas stay empty.
    EXPECT_EQ(row(frame, 1), "\u2502  VORQ Block Explorer  \u27f3 loading...");
    EXPECT_EQ(row(frame, 3), "\u250cChain" + repeat("\u2500", 93) + "\u2510");
    EXPECT_EQ(row(frame, 4), "\u2502");
    EXPECT_EQ(row(frame, 8), "\u2502");
}

TEST(ExplorerScreen, LoadingMarkErrorLineAndNodeText) {
    tui::Buffer frame(tui::Rect{0, 0, 100, 40});
    ExplorerState state = sample_state();
    state.loading = true;
    state.error = "Node unreachable: Cannot reach node at 127.0.0.1:9";
    draw_explorer(frame, state);
    EXPECT_EQ(row(frame, 1), "\u2502  VORQ Block Explorer  \u27f3 loading...");
    // The mark starts two blanks after the title and is dark gray.
    EXPECT_EQ(frame.at(23, 1).style, tui::fg(Colour::dark_gray));
    // An error replaces the chain figures on their line, drawn red.
    EXPECT_EQ(row(frame, 4), "\u2502  \u2717 Node unreachable: Cannot reach node at 127.0.0.1:9");
    EXPECT_EQ(frame.at(3, 4).style, tui::fg(Colour::red));
    EXPECT_TRUE(row(frame, 8).starts_with("\u2502\u25b6 25 "));  // the old rows stay

    // Hashes and tips: whole up to 20 (tip: 16) characters, cut beyond; control characters from
    // the node never reach the screen.
    struct Case {
        std::string hash;
        std::string cell;
        std::string timestamp;  // the same text as a timestamp: never cut short
    };
    // Twenty characters stay whole and twenty-one are cut to twenty plus three dots; accented
    // letters take one column each, and escape and bell become U+FFFD in hash, tip and timestamp
    // alike.
    const std::vector<Case> cases = {
        {"", "", ""},
        {std::string(20, 'a'), std::string(20, 'a'), std::string(20, 'a')},
        {std::string(21, 'a'), std::string(20, 'a') + "...", std::string(21, 'a')},
        {"\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9"},
        {"ab\x1b[2Jcd\x07", "ab\ufffd[2Jcd\ufffd", "ab\ufffd[2Jcd\ufffd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hash);
        ExplorerState one;
        one.loading = false;
        one.refreshed = true;
        one.tip_hash = c.hash;
        one.blocks.push_back({7, c.hash, 1, c.hash});
        tui::Buffer f(tui::Rect{0, 0, 100, 20});
        draw_explorer(f, one);
        EXPECT_EQ(row(f, 8), table_line("\u25b6 ", {"7", c.cell, "1", c.timestamp}, 39));
        // The tip cuts at 16: a longer one shows 16 a's, a shorter one shows as the table cell
        // does; size() counts bytes, so the 6-byte accented case is not cut. The ellipsis follows
        // in every case, even for an empty tip.
        const std::string tip = c.hash.size() > 16 ? std::string(16, 'a') : c.cell;
        EXPECT_EQ(row(f, 4), "\u2502  Height: 0   Tip: " + tip + "\u2026   Peers: 0");
    }
}

TEST(ExplorerScreen, TheTableSettlesTheSelectionOutsideARefresh) {
    ExplorerState state = sample_state();
    // Index 9 is past the three rows.
    state.table_state.selected = 9;
    tui::Buffer frame(tui::Rect{0, 0, 100, 40});
    state.loading = true;
    draw_explorer(frame, state);
    EXPECT_EQ(state.table_state.selected, 9u);  // left as it is while a refresh runs
    state.loading = false;
    draw_explorer(frame, state);
    // Outside a refresh the draw clamps the selection to the last row, index 2.
    EXPECT_EQ(state.table_state.selected, 2u);
    state.blocks.clear();
    draw_explorer(frame, state);
    // With no rows the selection is cleared.
    EXPECT_FALSE(state.table_state.selected);

    // On a short terminal the table scrolls to keep the selection in view.
    ExplorerState many;
    many.loading = false;
    for (std::uint64_t h = 20; h > 0; --h) many.blocks.push_back({h, "h", 0, ""});
    // Rows run from 20 down to 1, so index 15 is height 5; with 4 body rows the view starts at 15
    // - 4 + 1 = 12, putting the selection on the last visible row.
    many.table_state.selected = 15;
    tui::Buffer shortframe(tui::Rect{0, 0, 80, 15});  // 4 body rows
    draw_explorer(shortframe, many);
    EXPECT_EQ(many.table_state.offset, 12u);
    // The last of the 4 body rows sits at y 11 and shows block 5 selected.
    EXPECT_TRUE(row(shortframe, 11).starts_with("\u2502\u25b6 5 "));
}

TEST(ExplorerScreen, EverySizeOfTerminalDrawsWithoutFault) {
    for (int height = 1; height <= 30; ++height) {
        // Widths 1 to 10 one by one, then 17, 24 and on to 59, against heights 1 to 30; a crash
        // fails the whole test, and the selection must stay inside the rows.
        for (int width = 1; width <= 60; width += (width < 10 ? 1 : 7)) {
            ExplorerState state = sample_state();
            state.table_state.selected = 2;
            tui::Buffer frame(tui::Rect{0, 0, width, height});
            draw_explorer(frame, state);
            ASSERT_TRUE(!state.table_state.selected || *state.table_state.selected < state.blocks.size());
        }
    }
}

// ---- keys -------------------------------------------------------------------------------------

Key character(std::string text, bool ctrl = false, bool alt = false) {
    // A character key with its text and the Ctrl and Alt flags.
    return Key{KeyCode::character, std::move(text), ctrl, alt};
}
// A named key with no text and no modifiers.
Key code(KeyCode c) { return Key{c, {}, false, false}; }

TEST(ExplorerKeys, QuitRefreshAndNothingElse) {
    struct Case {
        const char* name;
        Key key;
        ViewKey action;
    };
    // q quits with either modifier and c only with Ctrl alone; capitals and other keys are
    // ignored, and r refreshes with or without Alt.
    const std::vector<Case> cases = {
        {"q", character("q"), ViewKey::quit},
        {"Alt+q", character("q", false, true), ViewKey::quit},
        {"Ctrl+q", character("q", true), ViewKey::quit},
        {"Ctrl+C", character("c", true), ViewKey::quit},
        {"Ctrl+Alt+C", character("c", true, true), ViewKey::none},
        {"c", character("c"), ViewKey::none},
        {"C", character("C"), ViewKey::none},
        {"Q", character("Q"), ViewKey::none},
        {"R", character("R"), ViewKey::none},
        {"r", character("r"), ViewKey::refresh},
        {"Alt+r", character("r", false, true), ViewKey::refresh},
        {"Esc", code(KeyCode::escape), ViewKey::none},
        {"Enter", code(KeyCode::enter), ViewKey::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExplorerState state = sample_state();
        EXPECT_EQ(explorer_key(state, c.key), c.action);
        // None of these keys moves the selection off the first row.
        EXPECT_EQ(state.table_state.selected, 0u);
    }
}

TEST(ExplorerKeys, TheSelectionMovesWithinTheRows) {
    struct Case {
        const char* name;
        std::size_t rows;
        std::optional<std::size_t> start;
        std::vector<Key> keys;
        std::optional<std::size_t> end;
    };
    const Key down = code(KeyCode::down);
    const Key up = code(KeyCode::up);
    // Moves stop at the first and last rows; an unset selection goes to row 0 on either arrow,
    // even in an empty table; j and k still move with Ctrl or Alt, while J, K, left and right do
    // nothing.
    const std::vector<Case> cases = {
        {"down twice", 3, 0, {down, character("j")}, 2},
        {"down on the last row", 3, 2, {down, character("j")}, 2},
        {"up", 3, 2, {up, character("k")}, 0},
        {"up on the first row", 3, 0, {up, character("k")}, 0},
        {"down in an empty table", 0, std::nullopt, {down}, 0},
        {"up in an empty table", 0, std::nullopt, {up}, 0},
        {"down from none", 3, std::nullopt, {down}, 0},
        {"up from none", 3, std::nullopt, {up}, 0},
        {"capitals do nothing", 3, 1, {character("J"), character("K")}, 1},
        {"with Ctrl or Alt", 3, 0, {character("j", false, true), character("j", true)}, 2},
        {"left and right do nothing", 3, 1, {code(KeyCode::left), code(KeyCode::right)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExplorerState state;
        for (std::size_t i = 0; i < c.rows; ++i) state.blocks.push_back({i, "", 0, ""});
        state.table_state.selected = c.start;
        // Moves report ViewKey::none, so only the selection shows that a key was taken.
        for (const Key& key : c.keys) EXPECT_EQ(explorer_key(state, key), ViewKey::none);
        EXPECT_EQ(state.table_state.selected, c.end);
    }
}

}  // namespace
}  // namespace vorq
