/*
 * Draws each widget into a Buffer by writing strings and styles over cells, clipped to the
 * widget's area. Block draws its edges and then its corners. Paragraph moves a column along each
 * line's spans. Table first settles the caller's TableState (selection and scroll offset), which
 * lasts across frames, and then draws the header and the visible rows. Sparkline scales its
 * samples into eighths of a row. Most renders return at once on an empty area; Table still settles
 * its state first.
 */
#include "views/widgets.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "terminal/prompt.hpp"

namespace vorq::tui {

namespace {

// The index is how many eighths of one cell a bar fills, from 0 to 8; Sparkline picks one entry
// per row of each bar.
constexpr std::array<std::string_view, 9> k_bar_eighths = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                                            "\u2585", "\u2586", "\u2587", "\u2588"};

}  // namespace

void Block::render(const Rect& area, Buffer& buffer) const {
    if (area.empty()) return;
    // The last column and row inside the area; the edges are drawn first and the corners are then
    // written over their end cells.
    const int last_x = area.right() - 1;
    const int last_y = area.bottom() - 1;
    for (int x = area.x; x <= last_x; ++x) {
        buffer.set_string(x, area.y, "\u2500", border_style, 1);
        buffer.set_string(x, last_y, "\u2500", border_style, 1);
    }
    for (int y = area.y; y <= last_y; ++y) {
        buffer.set_string(area.x, y, "\u2502", border_style, 1);
        buffer.set_string(last_x, y, "\u2502", border_style, 1);
    }
    buffer.set_string(area.x, area.y, "\u250c", border_style, 1);
    buffer.set_string(last_x, area.y, "\u2510", border_style, 1);
    buffer.set_string(area.x, last_y, "\u2514", border_style, 1);
    buffer.set_string(last_x, last_y, "\u2518", border_style, 1);
    // The title starts just after the top-left corner and gets at most width − 2 columns, so it
    // stops before the top-right corner.
    if (!title.empty()) buffer.set_string(area.x + 1, area.y, title, title_style, area.width - 2);
}

Rect Block::inner(const Rect& area) {
    // Clamped at zero, so a border less than three cells across leaves an empty inner area:
    // {0,0,10,5} gives {1,1,8,3}, and a width of 1 gives an inner width of 0.
    return Rect{area.x + 1, area.y + 1, std::max(area.width - 2, 0), std::max(area.height - 2, 0)};
}

void Paragraph::render(const Rect& area, Buffer& buffer) const {
    if (area.empty()) return;
    // Only as many lines as there are rows are drawn; the rest are cut off.
    const int rows = static_cast<int>(std::min<std::size_t>(lines.size(), static_cast<std::size_t>(area.height)));
    for (int row = 0; row < rows; ++row) {
        int x = area.x;
        for (const Span& span : lines[static_cast<std::size_t>(row)].spans) {
            if (x >= area.right()) break;
            // set_string's result becomes the column where the next span starts, and each span
            // gets only the columns left before the right edge.
            x = buffer.set_string(x, area.y + row, span.text, span.style, area.right() - x);
        }
    }
}

void Table::render(const Rect& area, Buffer& buffer, TableState& state) const {
    // The state is settled before the empty-area check, so the selection stays within the rows
    // even while the table is not drawn.
    if (rows.empty()) {
        state.selected.reset();
        state.offset = 0;
    } else if (state.selected && *state.selected >= rows.size()) {
        state.selected = rows.size() - 1;
    }
    // The header takes the first row. Example: 10 rows, height 5, offset 0 and row 9 selected give
    // body_rows 4, and the offset becomes 9 + 1 − 4 = 6, showing rows 6 to 9.
    const std::size_t body_rows = static_cast<std::size_t>(std::max(area.height - 1, 0));
    if (state.selected) {
        const std::size_t selected = *state.selected;
        if (selected < state.offset) state.offset = selected;
        if (body_rows > 0 && selected >= state.offset + body_rows) state.offset = selected + 1 - body_rows;
    }
    // Keeps the offset at or below the last row, also when nothing is selected.
    state.offset = std::min(state.offset, rows.empty() ? 0 : rows.size() - 1);
    if (area.empty()) return;

    // The symbol's columns are kept free only while a row is selected, capped at the area's width;
    // the columns are split from what remains, for the header too.
    const int symbol_width =
        state.selected ? std::min(static_cast<int>(display_width(highlight_symbol)), area.width) : 0;
    const Rect columns_area{area.x + symbol_width, area.y, area.width - symbol_width, 1};
    const std::vector<Rect> columns = split(columns_area, Direction::horizontal, widths, column_spacing);

    const auto draw_row = [&](const TableRow& row, int y) {
        buffer.set_style(Rect{area.x, y, area.width, 1}, row.style);
        for (std::size_t c = 0; c < columns.size() && c < row.cells.size(); ++c)
            buffer.set_string(columns[c].x, y, row.cells[c], row.style, columns[c].width);
    };

    draw_row(header, area.y);
    for (std::size_t i = state.offset, shown = 0; i < rows.size() && shown < body_rows; ++i, ++shown) {
        const int y = area.y + 1 + static_cast<int>(shown);
        draw_row(rows[i], y);
        if (state.selected == i) {
            buffer.set_string(area.x, y, highlight_symbol, rows[i].style, symbol_width);
            // The highlight style is set after the row's cells and the symbol are written, over
            // the row's full width.
            buffer.set_style(Rect{area.x, y, area.width, 1}, highlight_style);
        }
    }
}

void Sparkline::render(const Rect& area, Buffer& buffer) const {
    if (area.empty() || data.empty()) return;
    std::uint64_t top = 0;
    if (max) {
        top = *max;
    } else {
        for (const std::uint64_t value : data) top = std::max(top, value);
    }
    // With a top value of 0 no bar has any height, so nothing is drawn.
    if (top == 0) return;
    const std::size_t bars = std::min(data.size(), static_cast<std::size_t>(area.width));
    // Held in 128 bits, so value × height × 8 cannot overflow before the division.
    const auto eighths_high = static_cast<unsigned __int128>(area.height) * 8;
    for (std::size_t i = 0; i < bars; ++i) {
        const std::uint64_t value = std::min(data[i], top);
        // At most the area's height in eighths, so it fits a long long.
        const auto eighths = static_cast<long long>(value * eighths_high / top);
        const int x = area.x + static_cast<int>(i);
        for (int row = 0; row < area.height; ++row) {
            // Each row, counted from the bottom, takes up to 8 of the remaining eighths. Example:
            // height 2, top 100 and value 50 give 50 × 16 / 100 = 8, so the bottom cell is full
            // and the one above it is empty.
            const long long left = std::clamp(eighths - 8LL * row, 0LL, 8LL);
            buffer.set_string(x, area.bottom() - 1 - row, k_bar_eighths[static_cast<std::size_t>(left)], style, 1);
        }
    }
}

}  // namespace vorq::tui
