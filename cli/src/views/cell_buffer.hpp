// The off-screen picture of a full-screen view: a grid of cells, each one character in one style,
// and the renderer that turns it into terminal output. A frame is drawn into a fresh buffer, then
// only the cells that differ from the previous frame are sent (`render_diff`), so a refresh that
// changes one row sends that row's changed cells and nothing else; after a resize the whole frame
// is sent over a cleared screen (`render_full`). Pure code: nothing here touches the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorq::tui {

// The terminal's 16 named colours.
enum class Colour : std::uint8_t {
    black,
    red,
    green,
    yellow,
    blue,
    magenta,
    cyan,
    gray,
    dark_gray,
    light_red,
    light_green,
    light_yellow,
    light_blue,
    light_magenta,
    light_cyan,
    white,
};

// How a cell is drawn; an absent colour is the terminal's default.
struct Style {
    std::optional<Colour> fg;
    std::optional<Colour> bg;
    bool bold = false;

    // This style with the parts `over` sets laid over it.
    [[nodiscard]] Style patched(const Style& over) const;
    bool operator==(const Style&) const = default;
};

Style fg(Colour colour);
Style bold_fg(Colour colour);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
    [[nodiscard]] int right() const { return x + width; }
    [[nodiscard]] int bottom() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

// One terminal cell. A wide character takes two: the first holds it (width 2), the second is its
// continuation (width 0, no symbol of its own).
struct Cell {
    std::string symbol = " ";
    Style style{};
    std::uint8_t width = 1;

    bool operator==(const Cell&) const = default;
};

class Buffer {
public:
    // A buffer over `area` (its x and y are screen columns and rows) filled with blank cells.
    explicit Buffer(Rect area);

    [[nodiscard]] const Rect& area() const { return m_area; }
    [[nodiscard]] const Cell& at(int x, int y) const;

    // Writes `text` from column x of row y in `style`: at most `max_width` columns, never past the
    // area's right edge; a wide character that does not fit whole is left out. Control characters
    // and invalid UTF-8 are written as U+FFFD, combining marks join the character before them, other
    // characters of no width are dropped. Returns the column after the last one written. Positions
    // outside the area write nothing.
    int set_string(int x, int y, std::string_view text, const Style& style, int max_width);

    // Lays `style` over every cell of `rect` (clipped to the area).
    void set_style(const Rect& rect, const Style& style);

    // The symbols of row y (continuations contribute nothing), for tests and diagnostics.
    [[nodiscard]] std::string row_text(int y) const;

private:
    [[nodiscard]] bool contains(int x, int y) const;
    Cell& cell(int x, int y);
    // Puts one character of `width` columns at (x, y), mending any wide character it cuts in two.
    void put(int x, int y, std::string symbol, const Style& style, int width);

    Rect m_area;
    std::vector<Cell> m_cells;
};

// The SGR sequence that selects `style` from a reset state; without colour only boldness is kept.
std::string style_sequence(const Style& style, bool colour);

// The output that turns a screen showing `previous` into one showing `next`: the changed cells
// only, each run preceded by a cursor move where needed and by a style change where the style
// differs, then a style reset. Empty when nothing changed. Buffers of different areas give
// `render_full(next)`.
std::string render_diff(const Buffer& previous, const Buffer& next, bool colour);

// The output that draws `next` whole: style reset, screen cleared, then every cell that is not blank.
std::string render_full(const Buffer& next, bool colour);

}  // namespace vorq::tui
