// The widgets of the full-screen views, each drawn into a Buffer over a given area: bordered
// blocks with a title, paragraphs of styled lines, a table with a header row, column widths, a
// row selection and its highlight, and sparklines. Texts are drawn as given: text from outside
// must be cleaned (terminal_text) by the caller. Nothing here fails, whatever the area's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "views/cell_buffer.hpp"
#include "views/layout.hpp"

namespace vorq::tui {

// A piece of text in one style.
struct Span {
    std::string text;
    Style style{};
};

// One line of pieces, drawn left to right.
struct Line {
    std::vector<Span> spans;
};

// A single-line border ("┌", "┐", "└", "┘", "│", "─") with an optional title on its top edge.
struct Block {
    std::string title;
    Style title_style{};
    Style border_style{};

    void render(const Rect& area, Buffer& buffer) const;
    // The area inside the border.
    static Rect inner(const Rect& area);
};

// Lines from the top of the area, one per row; what does not fit is cut off (no wrapping).
struct Paragraph {
    std::vector<Line> lines;

    void render(const Rect& area, Buffer& buffer) const;
};

struct TableRow {
    std::vector<std::string> cells;
    Style style{};
};

// The selection of a table and the first row shown.
struct TableState {
    std::optional<std::size_t> selected = 0;
    std::size_t offset = 0;
};

// A header row and body rows of one line each, columns laid out by `widths` with
// `column_spacing` between them. The selected row is drawn in `highlight_style` across the whole
// width, with `highlight_symbol` before it; the symbol's columns are kept free on every row only
// while a row is selected.
struct Table {
    TableRow header;
    std::vector<TableRow> rows;
    std::vector<Constraint> widths;
    int column_spacing = 1;
    Style highlight_style{};
    std::string highlight_symbol;

    // Settles `state` before drawing: a selection past the last row selects the last row, no rows
    // clear it, and the offset moves so that the selected row is in view.
    void render(const Rect& area, Buffer& buffer, TableState& state) const;
};

// One bar per sample from the left, oldest first, as many as the area is wide; bar heights in
// eighths of a row ("▁" to "█"), scaled so that `max` (the largest sample when absent) fills the
// area's height. With a largest value of 0 every bar is empty; samples above it are drawn full.
struct Sparkline {
    std::vector<std::uint64_t> data;
    std::optional<std::uint64_t> max;
    Style style{};

    void render(const Rect& area, Buffer& buffer) const;
};

}  // namespace vorq::tui
