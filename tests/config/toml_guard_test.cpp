// The quick pass before the TOML library: what it refuses, where it points, and that strings,
// comments and valid nesting never trip it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/toml_guard.hpp"

namespace vorq {
namespace {

// Builds a dotted key of n parts, a.a...a, which is 2n - 1 characters long; parts(33) is 65
// characters.
std::string parts(std::size_t n) {
    std::string key = "a";
    for (std::size_t i = 1; i < n; ++i) key += ".a";
    return key;
}

TEST(TomlGuard, LetsThroughWhatOnlyLooksDeep) {
    // Each document sits at the limits of 32 parts or 32 nesting levels, or hides brackets inside
    // strings, escapes and comments, which the guard must skip.
    const std::vector<std::string> documents = {
        "",
        parts(32) + " = 1\n",
        std::string("[").append(parts(32)).append("]\n"),
        "x = " + std::string(32, '[') + std::string(32, ']') + "\n",
        "x = \"" + std::string(500, '.') + std::string(500, '[') + "\"\n",
        "x = '" + std::string(500, '.') + "{{{{'\n",
        "x = \"\"\"\n[\x01]\n" + std::string(500, '.') + "\n\\\"\"\"\"\n",
        "x = '''\n[#]\n" + std::string(500, '{') + "'''''\n",
        "x = \"a\\\"" + std::string(500, '.') + "\"\n",
        "# " + std::string(500, '.') + std::string(500, '[') + "\n",
        "x = [\n  [1.5, 2.5, 3.5],\n  {a.b = 1.5},\n]\n",
        "[\"a.b\".'c.d'.e]\n[[ f ]]\n[ \"g\" ]\n",
        "[ [a]]\n",  // the library's own fault: brackets must be contiguous
        "t = 1979-05-27T07:32:00.999999Z\n",
    };
    for (const std::string& document : documents) {
        EXPECT_FALSE(toml_guard_fault(document).has_value()) << document.substr(0, 80);
    }
}

TEST(TomlGuard, PointsAtTheFirstFault) {
    struct Case {
        std::string document;
        std::size_t line, column;
        std::string description;
    };
    // Columns count characters, not bytes, and point at the first thing past the limit. parts(33)
    // faults at column 64, the dot opening part 33. In the second case "é" is part one, so the
    // 33rd part is the 32nd a, whose dot is at 4 + 62 = 66; counting bytes would give 67.
    const std::vector<Case> cases = {
        {parts(33) + " = 1\n", 1, 64, "dotted key with more than 32 parts"},
        {"# é\n\"é\"." + parts(33) + " = 1\n", 2, 66, "dotted key with more than 32 parts"},
        {"x = " + std::string(33, '[') + "\n", 1, 37, "arrays and tables nested deeper than 32 levels"},
        {"x = [\n" + std::string(32, '{') + "\n", 2, 32, "arrays and tables nested deeper than 32 levels"},
        {"[\x01]\n", 1, 2, "expected bare key starting character or string delimiter, saw '\\u{1}'"},
        {"a = 1\n[[ \t=]]\n", 2, 5, "expected bare key starting character or string delimiter, saw '='"},
        {"[[[node]\n", 1, 3, "expected bare key starting character or string delimiter, saw '['"},
        {"[[ [a]]\n", 1, 4, "expected bare key starting character or string delimiter, saw '['"},
        {"x = \"\"\"\n\"\"\"\n[\xc3\xa9]\n", 3, 2,
         "expected bare key starting character or string delimiter, saw '\xc3\xa9'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document.substr(0, 80));
        const auto fault = toml_guard_fault(c.document);
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->line, c.line);
        EXPECT_EQ(fault->column, c.column);
        EXPECT_EQ(fault->description, c.description);
    }
}

}  // namespace
}  // namespace vorq
