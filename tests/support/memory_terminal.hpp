// Test support: a terminal emulator in memory (libvterm) that bytes are written to directly, with
// no process and no pty in between: what a screen of a given size shows after a given output.
// An independent reader of the views' frames.
#pragma once

#include <string>
#include <string_view>

#include "pty_screen.hpp"

struct VTerm;
struct VTermScreen;

namespace vorq::test {

class MemoryTerminal {
public:
    MemoryTerminal(int rows, int cols);
    ~MemoryTerminal();
    MemoryTerminal(const MemoryTerminal&) = delete;
    MemoryTerminal& operator=(const MemoryTerminal&) = delete;

    void write(std::string_view bytes);

    // The text of one cell: its characters, " " when empty, "" for the right half of a wide one.
    [[nodiscard]] std::string cell_text(int row, int col) const;
    [[nodiscard]] CellStyle style_at(int row, int col) const;
    // One row's text, trailing blanks kept.
    [[nodiscard]] std::string row_text(int row) const;

private:
    int m_rows;
    int m_cols;
    VTerm* m_vt = nullptr;
    VTermScreen* m_screen = nullptr;
};

}  // namespace vorq::test
