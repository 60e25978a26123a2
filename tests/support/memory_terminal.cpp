#include "memory_terminal.hpp"

#include <vterm.h>

#include <cstdint>

namespace vorq::test {

namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

MemoryTerminal::MemoryTerminal(int rows, int cols) : m_rows(rows), m_cols(cols) {
    m_vt = vterm_new(rows, cols);
    vterm_set_utf8(m_vt, 1);
    m_screen = vterm_obtain_screen(m_vt);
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
    if (cell.chars[0] == static_cast<std::uint32_t>(-1)) return {};
    if (cell.chars[0] == 0) return " ";
    std::string out;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) append_utf8(out, cell.chars[i]);
    return out;
}

CellStyle MemoryTerminal::style_at(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_screen, VTermPos{row, col}, &cell);
    CellStyle style;
    style.bold = cell.attrs.bold != 0;
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) style.fg = cell.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) style.bg = cell.bg.indexed.idx;
    return style;
}

std::string MemoryTerminal::row_text(int row) const {
    std::string text;
    for (int col = 0; col < m_cols; ++col) text += cell_text(row, col);
    return text;
}

}  // namespace vorq::test
