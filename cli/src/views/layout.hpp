// Constraint layout: an area split top to bottom or left to right into parts of a fixed size, at
// least a size, or a percentage of the whole. Pure code over rectangles.
#pragma once

#include <span>
#include <vector>

#include "views/cell_buffer.hpp"

namespace vorq::tui {

struct Constraint {
    enum class Kind { length, min, percentage };
    Kind kind = Kind::length;
    int value = 0;

    static constexpr Constraint length(int cells) { return {Kind::length, cells}; }
    static constexpr Constraint min(int cells) { return {Kind::min, cells}; }
    static constexpr Constraint percentage(int percent) { return {Kind::percentage, percent}; }
};

enum class Direction { vertical, horizontal };

// One part per constraint, in order, `spacing` cells apart, with no margin. Each part first gets
// its size: a length its cells, a minimum its cells, a percentage that share of the space left
// after the spacing (rounded down). Space left over is shared evenly by the minimums (a cell that
// does not share evenly goes to the last of them), or, when there is none, goes to the last part. When the sizes do not fit, the parts are laid out in order and each
// gets what is left of the space, so the last ones shrink first, down to empty parts. Negative
// values count as 0 and percentages above 100 as 100. Never fails.
std::vector<Rect> split(const Rect& area, Direction direction, std::span<const Constraint> constraints,
                        int spacing = 0);

}  // namespace vorq::tui
