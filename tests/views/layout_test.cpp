// The constraint layout: fixed, minimum and percentage parts in both directions, the space left
// over, spacing, and areas too small for the parts (the views on a tiny terminal).
#include <gtest/gtest.h>

#include <vector>

#include "views/layout.hpp"

namespace vorq::tui {
namespace {

using C = Constraint;

// The sizes along the split, for compact cases.
std::vector<int> sizes(const std::vector<Rect>& parts, Direction direction) {
    std::vector<int> out;
    for (const Rect& r : parts) out.push_back(direction == Direction::vertical ? r.height : r.width);
    return out;
}

struct Case {
    const char* name;
    int total;
    std::vector<Constraint> constraints;
    int spacing;
    std::vector<int> expected;
};

TEST(Layout, SizesOfEachKindOfPart) {
    const std::vector<Case> cases = {
        // The explorer's rows: the minimum takes what the fixed parts leave.
        {"explorer at 40 rows", 40, {C::length(3), C::length(3), C::min(5), C::length(2)}, 0, {3, 3, 32, 2}},
        {"explorer at its minimum", 13, {C::length(3), C::length(3), C::min(5), C::length(2)}, 0, {3, 3, 5, 2}},
        // Too small: the parts are laid out in order, the last ones shrink first.
        {"explorer at 10 rows", 10, {C::length(3), C::length(3), C::min(5), C::length(2)}, 0, {3, 3, 4, 0}},
        {"explorer at 4 rows", 4, {C::length(3), C::length(3), C::min(5), C::length(2)}, 0, {3, 1, 0, 0}},
        {"one row", 1, {C::length(3), C::length(7), C::min(3)}, 0, {1, 0, 0}},
        {"no room", 0, {C::length(3), C::min(5)}, 0, {0, 0}},
        // Halves: rounded down, the odd cell to the last part.
        {"even halves", 100, {C::percentage(50), C::percentage(50)}, 0, {50, 50}},
        {"odd halves", 99, {C::percentage(50), C::percentage(50)}, 0, {49, 50}},
        {"one column", 1, {C::percentage(50), C::percentage(50)}, 0, {0, 1}},
        // Minimums share the rest; what does not share evenly goes to the last of them.
        {"table columns", 80, {C::length(10), C::min(22), C::length(6), C::min(20)}, 1, {10, 31, 6, 30}},
        {"three minimums", 11, {C::min(1), C::min(1), C::min(1)}, 0, {3, 4, 4}},
        {"narrow table", 30, {C::length(10), C::min(22), C::length(6), C::min(20)}, 1, {10, 19, 0, 0}},
        {"without a minimum the last part grows", 10, {C::length(2), C::length(3)}, 0, {2, 8}},
        {"bad values", 10, {C::length(-4), C::percentage(250), C::min(-1)}, 0, {0, 10, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Direction direction : {Direction::vertical, Direction::horizontal}) {
            const Rect area = direction == Direction::vertical ? Rect{0, 0, 7, c.total} : Rect{0, 0, c.total, 7};
            EXPECT_EQ(sizes(split(area, direction, c.constraints, c.spacing), direction), c.expected);
        }
    }
}

TEST(Layout, PartsFollowEachOtherFromTheAreasCorner) {
    const std::vector<C> rows = {C::length(3), C::min(2), C::length(2)};
    EXPECT_EQ(split(Rect{4, 5, 20, 10}, Direction::vertical, rows),
              (std::vector<Rect>{{4, 5, 20, 3}, {4, 8, 20, 5}, {4, 13, 20, 2}}));
    const std::vector<C> columns = {C::length(10), C::min(5), C::length(3)};
    EXPECT_EQ(split(Rect{2, 1, 30, 4}, Direction::horizontal, columns, 1),
              (std::vector<Rect>{{2, 1, 10, 4}, {13, 1, 15, 4}, {29, 1, 3, 4}}));
    // Spacing that does not fit leaves empty parts at the far edge, never beyond it.
    const auto squeezed = split(Rect{0, 0, 3, 1}, Direction::horizontal, columns, 1);
    ASSERT_EQ(squeezed.size(), 3u);
    for (const Rect& part : squeezed) EXPECT_LE(part.right(), 3);
    EXPECT_TRUE(split(Rect{0, 0, 5, 5}, Direction::vertical, std::vector<C>{}).empty());
}

}  // namespace
}  // namespace vorq::tui
