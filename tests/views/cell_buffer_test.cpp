// The off-screen cell buffer and its renderer. The renderer's output is read back by an
// independent terminal emulator (libvterm): after the whole first frame and the difference to each
// next one, the emulated screen must show exactly the next frame, cell for cell and style for
// style; and the difference must hold the changed cells only.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "memory_terminal.hpp"
#include "views/cell_buffer.hpp"

namespace vorq::tui {
namespace {

using test::CellStyle;
using test::MemoryTerminal;

int palette_index(const std::optional<Colour>& colour) { return colour ? static_cast<int>(*colour) : -1; }

// Whether the emulated screen shows `buffer` exactly.
testing::AssertionResult shows(const MemoryTerminal& terminal, const Buffer& buffer, bool colour = true) {
    const Rect& area = buffer.area();
    for (int y = area.y; y < area.bottom(); ++y) {
        for (int x = area.x; x < area.right(); ++x) {
            const Cell& cell = buffer.at(x, y);
            const std::string expected = cell.width == 0 ? "" : cell.symbol;
            const CellStyle style{cell.style.bold, colour ? palette_index(cell.style.fg) : -1,
                                  colour ? palette_index(cell.style.bg) : -1};
            if (terminal.cell_text(y, x) != expected)
                return testing::AssertionFailure() << "cell " << x << "," << y << " shows '" << terminal.cell_text(y, x)
                                                   << "', not '" << expected << "' in row '" << terminal.row_text(y) << "'";
            // The right half of a wide character is drawn in the character's style.
            if (cell.width == 0) continue;
            // A blank cell's colour cannot be told apart from the default where it has no
            // background; all other cells must match.
            const CellStyle seen = terminal.style_at(y, x);
            const bool blank = expected == " " && style.bg == -1;
            if (seen != style && !(blank && seen.bg == -1))
                return testing::AssertionFailure() << "cell " << x << "," << y << " style differs";
        }
    }
    return testing::AssertionSuccess();
}

TEST(CellBuffer, NothingChangedSendsNothing) {
    Buffer a(Rect{0, 0, 20, 5});
    a.set_string(2, 1, "same", bold_fg(Colour::yellow), 20);
    const Buffer b = a;
    EXPECT_EQ(render_diff(a, b, true), "");
}

TEST(CellBuffer, OneChangedRowSendsOnlyItsChangedCells) {
    Buffer before(Rect{0, 0, 40, 6});
    before.set_string(0, 0, "title", bold_fg(Colour::yellow), 40);
    before.set_string(2, 3, "tx 17", fg(Colour::cyan), 40);
    Buffer after = before;
    after.set_string(2, 3, "tx 18", fg(Colour::cyan), 40);
    // One move to the changed cell, its style, the character, a reset.
    EXPECT_EQ(render_diff(before, after, true), "\x1b[4;7H\x1b[0;36m8\x1b[0m");

    // Neighbouring cells of one style need one move and one style; a style change adds a sequence.
    after.set_string(0, 5, "ab", Style{Colour::white, Colour::dark_gray, true}, 40);
    after.set_string(2, 5, "c", {}, 40);
    EXPECT_EQ(render_diff(before, after, true),
              "\x1b[4;7H\x1b[0;36m8\x1b[6;1H\x1b[0;1;97;100mab\x1b[0mc\x1b[0m");
    // Without colour only boldness is sent.
    EXPECT_EQ(render_diff(before, after, false), "\x1b[4;7H\x1b[0m8\x1b[6;1H\x1b[0;1mab\x1b[0mc\x1b[0m");
}

TEST(CellBuffer, BuffersOfAnotherSizeAreSentWhole) {
    Buffer small(Rect{0, 0, 10, 2});
    Buffer large(Rect{0, 0, 12, 3});
    large.set_string(11, 2, "z", {}, 1);
    EXPECT_EQ(render_diff(small, large, true), render_full(large, true));
    EXPECT_EQ(render_full(large, true), "\x1b[0m\x1b[2J\x1b[3;12H\x1b[0mz\x1b[0m");
}

TEST(CellBuffer, WritingTextIntoCells) {
    Buffer b(Rect{0, 0, 8, 2});
    // Cut at the width given and at the right edge; the column after the text comes back.
    EXPECT_EQ(b.set_string(0, 0, "abcdef", {}, 3), 3);
    EXPECT_EQ(b.set_string(6, 1, "xyz", {}, 10), 8);
    EXPECT_EQ(b.row_text(0), "abc     ");
    EXPECT_EQ(b.row_text(1), "      xy");
    // Control characters and broken UTF-8 never reach a cell.
    Buffer c(Rect{0, 0, 8, 1});
    c.set_string(0, 0, "a\x1b[2Jb\xff", {}, 8);
    EXPECT_EQ(c.row_text(0), "a\ufffd[2Jb\ufffd ");
    // A wide character takes two cells and is left out whole when only one is free.
    Buffer d(Rect{0, 0, 5, 1});
    EXPECT_EQ(d.set_string(0, 0, "\u4e2d\u6587x", {}, 5), 5);
    EXPECT_EQ(d.at(1, 0).width, 0);
    EXPECT_EQ(d.set_string(0, 0, "ab\u4e2d\u6587", {}, 5), 4);
    EXPECT_EQ(d.row_text(0), "ab\u4e2dx");
    // Writing over half of a wide character blanks its other half.
    d.set_string(3, 0, "y", {}, 1);
    EXPECT_EQ(d.row_text(0), "ab yx");
    // A combining mark joins its character; other characters of no width are dropped.
    Buffer e(Rect{0, 0, 4, 1});
    EXPECT_EQ(e.set_string(0, 0, "e\u0301\u200b\u202ez", {}, 4), 2);
    EXPECT_EQ(e.at(0, 0).symbol, "e\u0301");
    EXPECT_EQ(e.at(1, 0).symbol, "z");
    // Outside the area nothing is written.
    EXPECT_EQ(e.set_string(4, 0, "q", {}, 1), 4);
    EXPECT_EQ(e.set_string(0, 1, "q", {}, 1), 0);
    EXPECT_EQ(e.set_string(-1, 0, "q", {}, 1), -1);
    EXPECT_EQ(e.row_text(0), "e\u0301z  ");
}

TEST(CellBuffer, TheEmulatedScreenShowsEachFrameAfterItsDifference) {
    const std::vector<std::string> pieces = {"a",      "Z",      " ",      "\u2500", "\u2588", "\u2581", "\u25b6 ",
                                             "\u4e2d", "\u6587", "e\u0301", "\u2026", "\u27f3", "12",     "\u2502"};
    std::mt19937 random(20240611);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto random_style = [&] {
        Style style;
        if (pick(3) != 0) style.fg = static_cast<Colour>(pick(16));
        if (pick(4) == 0) style.bg = static_cast<Colour>(pick(16));
        style.bold = pick(3) == 0;
        return style;
    };

    for (const bool colour : {true, false}) {
        const Rect area{0, 0, 23, 7};
        Buffer shown(area);
        MemoryTerminal terminal(area.height, area.width);
        terminal.write(render_full(shown, colour));
        for (int frame = 0; frame < 300; ++frame) {
            Buffer next = shown;
            const int edits = 1 + pick(6);
            for (int i = 0; i < edits; ++i) {
                std::string text;
                for (int n = 1 + pick(8); n > 0; --n) text += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
                next.set_string(pick(area.width), pick(area.height), text, random_style(), 1 + pick(area.width));
            }
            if (pick(10) == 0) next.set_style(Rect{pick(20), pick(6), pick(8), pick(3)}, random_style());
            terminal.write(render_diff(shown, next, colour));
            ASSERT_TRUE(shows(terminal, next, colour)) << "frame " << frame << (colour ? " in colour" : " plain");
            shown = std::move(next);
        }
        // The whole frame on a screen that shows something else.
        MemoryTerminal other(area.height, area.width);
        other.write("garbage everywhere\r\nand more");
        other.write(render_full(shown, colour));
        EXPECT_TRUE(shows(other, shown, colour));
    }
}

}  // namespace
}  // namespace vorq::tui
