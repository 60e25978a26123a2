/*
 * An in-memory libvterm terminal. The constructor makes a terminal of the given size and its
 * screen, reading input as UTF-8. write feeds bytes and flushes damage so the cells are current.
 * The readers query the screen cell by cell.
 */
#include "memory_terminal.hpp"
#include "vterm_text.hpp"

#include <vterm.h>

#include <cstdint>

namespace vorq::test {

MemoryTerminal::MemoryTerminal(int rows, int cols) : m_rows(rows), m_cols(cols) {
    m_vt = vterm_new(rows, cols);
    vterm_set_utf8(m_vt, 1);
    m_screen = vterm_obtain_screen(m_vt);
    // Resetting with hard set clears the screen to its defaults before the first write.
    vterm_screen_reset(m_screen, 1);
}

MemoryTerminal::~MemoryTerminal() { vterm_free(m_vt); }

void MemoryTerminal::write(std::string_view bytes) {
    vterm_input_write(m_vt, bytes.data(), bytes.size());
    vterm_screen_flush_damage(m_screen);
}

std::string MemoryTerminal::cell_text(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_screen, VTermPos{row, col}, &cell);
    return vterm_cell_text(cell);
}

CellStyle MemoryTerminal::style_at(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_screen, VTermPos{row, col}, &cell);
    CellStyle style;
    style.bold = cell.attrs.bold != 0;
    // Only indexed, non-default colours are recorded; RGB or default colours leave fg and bg as
    // CellStyle's defaults.
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) style.fg = cell.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) style.bg = cell.bg.indexed.idx;
    return style;
}

std::string MemoryTerminal::row_text(int row) const {
    std::string text;
    // Every column is appended, so trailing blanks stay. A wide character adds "" for its right
    // half.
    for (int col = 0; col < m_cols; ++col) text += cell_text(row, col);
    return text;
}

}  // namespace vorq::test
