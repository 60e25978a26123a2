/*
 * Keeps a row-major grid of cells for one screen area and turns it into terminal output.
 * set_string decodes UTF-8, replaces controls, measures widths with utf8proc and writes each
 * character through put, which keeps wide-character head and continuation pairs consistent.
 * render_diff compares two buffers cell by cell and emits a cursor move only where output is not
 * contiguous, and an SGR change only where the shown style differs. render_full diffs against a
 * blank buffer after clearing the screen.
 */
#include "views/cell_buffer.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "terminal_text.hpp"

namespace vorq::tui {

namespace {

// Combining marks beyond this many bytes in one cell are dropped: a peer's text cannot grow one
// cell without bound.
constexpr std::size_t k_max_symbol_bytes = 32;

// Indexed in Colour order: the first eight are the normal foreground SGR codes, the last eight the
// bright ones. Background codes are these plus 10.
constexpr std::array<int, 16> k_foreground_codes = {30, 31, 32, 33, 34, 35, 36, 37, 90, 91, 92, 93, 94, 95, 96, 97};

int foreground_code(Colour colour) { return k_foreground_codes[static_cast<std::size_t>(colour)]; }

bool is_control(utf8proc_int32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool is_combining_mark(utf8proc_int32_t cp) {
    const utf8proc_category_t category = utf8proc_category(cp);
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME;
}

// CUP is 1-based and takes row then column, so cell (0,0) becomes ESC[1;1H.
void append_cursor_move(std::string& out, int x, int y) {
    out += "\x1b[";
    out += std::to_string(y + 1);
    out += ';';
    out += std::to_string(x + 1);
    out += 'H';
}

// Without colour only bold is kept, so cells that differ only in colour need no style change.
Style visible_style(const Style& style, bool colour) { return colour ? style : Style{std::nullopt, std::nullopt, style.bold}; }

}  // namespace

// Colours that `over` sets replace ours, but bold is OR-ed, so a patch can never turn bold off.
Style Style::patched(const Style& over) const {
    Style result = *this;
    if (over.fg) result.fg = over.fg;
    if (over.bg) result.bg = over.bg;
    result.bold = bold || over.bold;
    return result;
}

Style fg(Colour colour) { return Style{colour, std::nullopt, false}; }
Style bold_fg(Colour colour) { return Style{colour, std::nullopt, true}; }

// Negative sizes are clamped to 0, so the cell count is never formed from a negative product.
Buffer::Buffer(Rect area) : m_area(area) {
    m_area.width = std::max(m_area.width, 0);
    m_area.height = std::max(m_area.height, 0);
    m_cells.resize(static_cast<std::size_t>(m_area.width) * static_cast<std::size_t>(m_area.height));
}

bool Buffer::contains(int x, int y) const {
    return x >= m_area.x && x < m_area.right() && y >= m_area.y && y < m_area.bottom();
}

// No bounds check: callers must pass a point inside the area.
const Cell& Buffer::at(int x, int y) const {
    return m_cells[static_cast<std::size_t>(y - m_area.y) * static_cast<std::size_t>(m_area.width) +
                   static_cast<std::size_t>(x - m_area.x)];
}

Cell& Buffer::cell(int x, int y) { return const_cast<Cell&>(std::as_const(*this).at(x, y)); }

void Buffer::put(int x, int y, std::string symbol, const Style& style, int width) {
    Cell& target = cell(x, y);
    // Writing over either half of a wide character leaves its other half blank.
    if (target.width == 0 && x > m_area.x) cell(x - 1, y) = Cell{" ", cell(x - 1, y).style, 1};
    // A wide head loses its continuation at x+1 when overwritten, so no orphan continuation stays
    // behind.
    if (target.width == 2 && x + 1 < m_area.right()) cell(x + 1, y) = Cell{" ", cell(x + 1, y).style, 1};
    target = Cell{std::move(symbol), style, static_cast<std::uint8_t>(width)};
    if (width == 2) {
        Cell& second = cell(x + 1, y);
        // If x+1 was the head of another wide character, its continuation at x+2 is blanked. For
        // example, a wide character at 5–6 overwritten by one at 4–5 leaves 6 as a blank.
        if (second.width == 2 && x + 2 < m_area.right()) cell(x + 2, y) = Cell{" ", cell(x + 2, y).style, 1};
        second = Cell{"", style, 0};
    }
}

int Buffer::set_string(int x, int y, std::string_view text, const Style& style, int max_width) {
    if (max_width <= 0 || !contains(x, y)) return x;
    // Computed in long long so that x + max_width cannot overflow. With x 10, max_width INT_MAX
    // and right edge 80, the limit is 80.
    const int limit = static_cast<int>(std::min<long long>(m_area.right(), static_cast<long long>(x) + max_width));
    int column = x;
    int last = -1;  // column of the last character written
    std::size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                                    static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        const std::size_t step = n > 0 ? static_cast<std::size_t>(n) : 1;
        // Invalid bytes are consumed one at a time, each becoming one U+FFFD.
        const bool replaced = n <= 0 || is_control(cp);
        const std::string_view bytes = replaced ? k_control_replacement : text.substr(pos, step);
        pos += step;
        if (replaced) cp = 0xFFFD;

        // Width-0 code points join the previous written cell only if they are combining marks
        // within the 32-byte cap; otherwise they are dropped, as is a mark with no character
        // before it.
        const int width = std::clamp(utf8proc_charwidth(cp), 0, 2);
        if (width == 0) {
            if (last >= 0 && is_combining_mark(cp) && cell(last, y).symbol.size() + bytes.size() <= k_max_symbol_bytes)
                cell(last, y).symbol += bytes;
            continue;
        }
        // Stops rather than skips: with limit 10 and a wide character at column 9, nothing more is
        // written and 9 is returned.
        if (column + width > limit) break;
        put(column, y, std::string(bytes), style, width);
        last = column;
        column += width;
    }
    return column;
}

void Buffer::set_style(const Rect& rect, const Style& style) {
    const int left = std::max(rect.x, m_area.x);
    const int right = std::min(rect.right(), m_area.right());
    const int top = std::max(rect.y, m_area.y);
    const int bottom = std::min(rect.bottom(), m_area.bottom());
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) cell(x, y).style = cell(x, y).style.patched(style);
}

std::string Buffer::row_text(int y) const {
    std::string text;
    if (y < m_area.y || y >= m_area.bottom()) return text;
    for (int x = m_area.x; x < m_area.right(); ++x) text += at(x, y).symbol;
    return text;
}

std::string style_sequence(const Style& style, bool colour) {
    // Each sequence starts with 0 (reset), so it is absolute: bold red foreground is ESC[0;1;31m.
    std::string out = "\x1b[0";
    if (style.bold) out += ";1";
    if (colour && style.fg) {
        out += ';';
        out += std::to_string(foreground_code(*style.fg));
    }
    if (colour && style.bg) {
        out += ';';
        out += std::to_string(foreground_code(*style.bg) + 10);
    }
    out += 'm';
    return out;
}

std::string render_diff(const Buffer& previous, const Buffer& next, bool colour) {
    if (previous.area() != next.area()) return render_full(next, colour);
    const Rect& area = next.area();
    std::string out;
    // -1 marks the cursor position as unknown, so the first changed cell always gets a move.
    int cursor_x = -1;
    int cursor_y = -1;
    std::optional<Style> current;
    for (int y = area.y; y < area.bottom(); ++y) {
        for (int x = area.x; x < area.right(); ++x) {
            const Cell& cell = next.at(x, y);
            // The continuation of a wide character is drawn by the character itself.
            if (cell.width == 0 || cell == previous.at(x, y)) continue;
            if (x != cursor_x || y != cursor_y) append_cursor_move(out, x, y);
            const Style shown = visible_style(cell.style, colour);
            if (!current || *current != shown) {
                out += style_sequence(shown, colour);
                current = shown;
            }
            out += cell.symbol;
            // The terminal advances the cursor by the cell's width, so a changed cell right after
            // it needs no move.
            cursor_x = x + cell.width;
            cursor_y = y;
        }
    }
    // The reset leaves the terminal in its default style after the frame.
    if (!out.empty()) out += "\x1b[0m";
    return out;
}

std::string render_full(const Buffer& next, bool colour) {
    // Every cell that differs from a default blank cell is drawn; 2J does not home the cursor, but
    // the first drawn cell gets a move anyway.
    return "\x1b[0m\x1b[2J" + render_diff(Buffer(next.area()), next, colour);
}

}  // namespace vorq::tui
