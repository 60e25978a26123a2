/*
 * Splits a rectangle along one axis in three passes: base sizes from the constraints, then
 * left-over space given to the minimums or to the last part, then placement in order, clipped to
 * the total.
 */
#include "views/layout.hpp"

#include <algorithm>

namespace vorq::tui {

std::vector<Rect> split(const Rect& area, Direction direction, std::span<const Constraint> constraints, int spacing) {
    std::vector<Rect> parts;
    if (constraints.empty()) return parts;
    const bool vertical = direction == Direction::vertical;
    const long long total = std::max(vertical ? area.height : area.width, 0);
    const long long gap = std::max(spacing, 0);
    const long long count = static_cast<long long>(constraints.size());
    // Space for parts after the gaps between them: 80 cells, 3 parts and spacing 1 leave 78.
    const long long available = std::max(total - gap * (count - 1), 0LL);

    std::vector<long long> sizes;
    sizes.reserve(constraints.size());
    long long wanted = 0;
    long long minimums = 0;
    for (const Constraint& c : constraints) {
        const long long value = std::max(c.value, 0);
        long long size = value;
        // A share of that space rounded down: 33% of 78 gives 25.
        if (c.kind == Constraint::Kind::percentage) size = available * std::min(value, 100LL) / 100;
        if (c.kind == Constraint::Kind::min) ++minimums;
        sizes.push_back(size);
        wanted += size;
    }
    // Sizes only grow here; when they exceed the space, placement below does the shrinking.
    if (wanted < available) {
        const long long left_over = available - wanted;
        if (minimums == 0) {
            sizes.back() += left_over;
        } else {
            // Shared evenly; the cells that do not share evenly go to the last minimums.
            long long extra = left_over % minimums;
            // Walks backwards so the remainder goes to the last minimums: 7 cells over 3 minimums
            // gives 2, 2 and 3.
            for (std::size_t i = constraints.size(); i-- > 0;) {
                if (constraints[i].kind != Constraint::Kind::min) continue;
                sizes[i] += left_over / minimums + (extra > 0 ? 1 : 0);
                if (extra > 0) --extra;
            }
        }
    }

    long long position = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Each part gets at most what remains of the total, gaps included, and the start is
        // clamped to the end, so parts past the edge are empty.
        const long long size = std::min(sizes[i], std::max(total - position, 0LL));
        const int start = static_cast<int>((vertical ? area.y : area.x) + std::min(position, total));
        if (vertical) {
            parts.push_back(Rect{area.x, start, std::max(area.width, 0), static_cast<int>(size)});
        } else {
            parts.push_back(Rect{start, area.y, static_cast<int>(size), std::max(area.height, 0)});
        }
        position += size + gap;
    }
    return parts;
}

}  // namespace vorq::tui
