// The widgets drawn into a cell buffer: bordered blocks with titles, paragraphs of styled lines,
// the table (header, widths, selection settled and kept in view, highlight across the row, the
// symbol's column only while a row is selected) and the sparkline's scaling, including all-zero
// samples, samples at the top of the 64-bit range and areas too small for anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "views/widgets.hpp"

namespace vorq::tui {
namespace {

std::vector<std::string> rows_of(const Buffer& buffer) {
    std::vector<std::string> rows;
    for (int y = buffer.area().y; y < buffer.area().bottom(); ++y) rows.push_back(buffer.row_text(y));
    return rows;
}

TEST(Widgets, BlockDrawsItsBorderAndCutsItsTitle) {
    Buffer b(Rect{0, 0, 8, 3});
    Block{.title = "Chain and more", .title_style = fg(Colour::red), .border_style = fg(Colour::yellow)}.render(
        Rect{0, 0, 8, 3}, b);
    EXPECT_EQ(rows_of(b), (std::vector<std::string>{"\u250cChain \u2510", "\u2502      \u2502",
                                                    "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2518"}));
    EXPECT_EQ(b.at(0, 0).style, fg(Colour::yellow));
    EXPECT_EQ(b.at(1, 0).style, fg(Colour::red));
    EXPECT_EQ(Block::inner(Rect{0, 0, 8, 3}), (Rect{1, 1, 6, 1}));
    // Too small for an inside: nothing breaks, nothing is drawn beyond the area.
    for (const Rect area : {Rect{0, 0, 1, 1}, Rect{0, 0, 2, 1}, Rect{0, 0, 1, 3}, Rect{3, 1, 0, 0}}) {
        Buffer small(Rect{0, 0, 4, 4});
        Block{.title = "T"}.render(area, small);
        EXPECT_TRUE(Block::inner(area).empty());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                if (x >= area.right() || y >= area.bottom()) {
                    EXPECT_EQ(small.at(x, y).symbol, " ");
                }
    }
}

TEST(Widgets, ParagraphLinesAreCutAtTheArea) {
    Buffer b(Rect{0, 0, 10, 3});
    Paragraph{{Line{{Span{"  VORQ ", bold_fg(Colour::yellow)}, Span{"Block Explorer", fg(Colour::white)}}},
               Line{{Span{"second", {}}}}, Line{{Span{"third", {}}}}}}
        .render(Rect{1, 1, 8, 2}, b);
    EXPECT_EQ(rows_of(b), (std::vector<std::string>{"          ", "   VORQ B ", " second   "}));
    EXPECT_EQ(b.at(3, 1).style, bold_fg(Colour::yellow));
    EXPECT_EQ(b.at(8, 1).style, fg(Colour::white));
}

Table table_of(std::size_t rows) {
    Table table{.header = {{"Height", "Hash"}, bold_fg(Colour::yellow)},
                .rows = {},
                .widths = {Constraint::length(4), Constraint::min(3)},
                .column_spacing = 1,
                .highlight_style = Style{std::nullopt, Colour::dark_gray, true},
                .highlight_symbol = "\u25b6 "};
    for (std::size_t i = 0; i < rows; ++i) {
        std::string hash = "h";
        hash += std::to_string(i);
        table.rows.push_back({{std::to_string(i), std::move(hash)}, {}});
    }
    return table;
}

TEST(Widgets, TableWithASelectedRow) {
    Buffer b(Rect{0, 0, 12, 4});
    TableState state;  // row 0 selected
    table_of(5).render(Rect{0, 0, 12, 4}, b, state);
    EXPECT_EQ(rows_of(b), (std::vector<std::string>{"  Heig Hash ", "\u25b6 0    h0   ", "  1    h1   ",
                                                    "  2    h2   "}));
    EXPECT_EQ(b.at(2, 0).style, bold_fg(Colour::yellow));
    // The highlight covers the selected row's whole width, the symbol included.
    for (int x = 0; x < 12; ++x) EXPECT_EQ(b.at(x, 1).style, (Style{std::nullopt, Colour::dark_gray, true})) << x;
    EXPECT_EQ(b.at(0, 2).style, Style{});

    // Without a selection the symbol's columns are not kept.
    Buffer plain(Rect{0, 0, 12, 2});
    TableState none{std::nullopt, 0};
    table_of(1).render(Rect{0, 0, 12, 2}, plain, none);
    EXPECT_EQ(rows_of(plain), (std::vector<std::string>{"Heig Hash   ", "0    h0     "}));
}

TEST(Widgets, TableSettlesItsSelectionAndKeepsItInView) {
    struct Case {
        const char* name;
        std::size_t rows;
        int height;  // of the area: the header and height - 1 body rows
        TableState before;
        std::optional<std::size_t> selected;
        std::size_t offset;
    };
    const std::vector<Case> cases = {
        {"past the last row", 3, 10, {7, 0}, 2, 0},
        {"no rows", 0, 10, {0, 4}, std::nullopt, 0},
        {"below the view", 20, 4, {10, 0}, 10, 8},
        {"above the view", 20, 4, {2, 9}, 2, 2},
        {"in view", 20, 4, {5, 4}, 5, 4},
        {"only the header fits", 20, 1, {5, 0}, 5, 0},
        {"no area", 20, 0, {25, 30}, 19, 19},
        {"no selection", 3, 10, {std::nullopt, 9}, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b(Rect{0, 0, 12, 10});
        TableState state = c.before;
        table_of(c.rows).render(Rect{0, 0, 12, c.height}, b, state);
        EXPECT_EQ(state.selected, c.selected);
        EXPECT_EQ(state.offset, c.offset);
        if (c.selected && c.height > 1) {
            // The selected row is on screen with its symbol.
            const int y = 1 + static_cast<int>(*c.selected - state.offset);
            EXPECT_EQ(b.row_text(y).substr(0, 4), "\u25b6 ") << b.row_text(y);
            const std::string number = std::to_string(*c.selected);
            EXPECT_EQ(b.row_text(y).substr(4, number.size()), number);
        }
    }
}

TEST(Widgets, SparklineScalesToItsLargestSampleInEighths) {
    Buffer one(Rect{0, 0, 6, 1});
    Sparkline{{1, 2, 4, 8, 0}, std::nullopt, fg(Colour::green)}.render(Rect{0, 0, 6, 1}, one);
    EXPECT_EQ(one.row_text(0), "\u2581\u2582\u2584\u2588  ");
    EXPECT_EQ(one.at(3, 0).style, fg(Colour::green));

    Buffer two(Rect{0, 0, 4, 2});
    Sparkline{{1, 2, 4, 8}, std::nullopt, {}}.render(Rect{0, 0, 4, 2}, two);
    EXPECT_EQ(rows_of(two), (std::vector<std::string>{"   \u2588", "\u2582\u2584\u2588\u2588"}));

    // Samples at the top of the range neither overflow nor lose their scale.
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    Buffer big(Rect{0, 0, 3, 2});
    Sparkline{{top, top / 2, 1}, std::nullopt, {}}.render(Rect{0, 0, 3, 2}, big);
    EXPECT_EQ(rows_of(big), (std::vector<std::string>{"\u2588  ", "\u2588\u2587 "}));

    // An explicit upper bound; samples above it are drawn full.
    Buffer bound(Rect{0, 0, 3, 1});
    Sparkline{{1, 2, 9}, 2, {}}.render(Rect{0, 0, 3, 1}, bound);
    EXPECT_EQ(bound.row_text(0), "\u2584\u2588\u2588");
}

TEST(Widgets, SparklineWithNothingToScaleDrawsEmptyBars) {
    const std::vector<std::uint64_t> zeros(40, 0);
    for (const std::optional<std::uint64_t> max : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0),
                                                   std::optional<std::uint64_t>(1)}) {
        Buffer b(Rect{0, 0, 40, 3});
        Sparkline{zeros, max, fg(Colour::cyan)}.render(Rect{0, 0, 40, 3}, b);
        for (const auto& row : rows_of(b)) EXPECT_EQ(row, std::string(40, ' '));
    }
    Buffer empty(Rect{0, 0, 4, 1});
    Sparkline{{}, std::nullopt, {}}.render(Rect{0, 0, 4, 1}, empty);
    EXPECT_EQ(empty.row_text(0), "    ");
}

TEST(Widgets, NarrowSparklineShowsTheOldestSamples) {
    std::vector<std::uint64_t> data(40, 1);
    data[0] = 8;
    data[39] = 8;  // the newest: falls outside
    Buffer b(Rect{0, 0, 5, 1});
    Sparkline{data, std::nullopt, {}}.render(Rect{0, 0, 5, 1}, b);
    EXPECT_EQ(b.row_text(0), "\u2588\u2581\u2581\u2581\u2581");
}

}  // namespace
}  // namespace vorq::tui
