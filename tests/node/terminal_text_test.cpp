// The terminal-safe text helpers: control characters replaced, JSON kept equal, cuts on character
// boundaries.
#include <gtest/gtest.h>

#include "terminal_text.hpp"

namespace vorq {
namespace {

// Tab, CR and LF are replaced too. U+0080..U+009F become U+FFFD while U+00A0 is kept. A lone 0x9B
// byte and a truncated 0xC2 each become a single U+FFFD.
TEST(TerminalText, ReplacesControlsAndInvalidUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text \u00e9\u4e2d", "plain text \u00e9\u4e2d"},
        {"a\x1b[31mb", "a\uFFFD[31mb"},
        {std::string("\0x", 2), "\uFFFDx"},
        {"\t\r\n\x7f", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\u0080\u009b\u009f\u00a0", "\uFFFD\uFFFD\uFFFD\u00a0"},
        {"\x9b[2J", "\uFFFD[2J"},
        {"\xc2", "\uFFFD"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(terminal_text(in), out);
}

// context() makes "outer" the message and moves the inner message to the front of the causes. Each
// string is cleaned on its own.
TEST(TerminalText, ErrorsKeepTheirShape) {
    const Error e = Error("inner \x1b[1m", {"cause\x07"}).context("outer\r");
    const Error safe = terminal_error(e);
    EXPECT_EQ(safe.message(), "outer\uFFFD");
    EXPECT_EQ(safe.causes(), (std::vector<std::string>{"inner \uFFFD[1m", "cause\uFFFD"}));
}

TEST(TerminalText, JsonEscapesEveryControl) {
    const nlohmann::json value = {{"k\u009b", "\x1b\x7f\u0085 ok \u00e9"}, {"n", 1}};
    const std::string compact = terminal_json(value, -1);
    EXPECT_EQ(compact, "{\"k\\u009b\":\"\\u001b\\u007f\\u0085 ok \u00e9\",\"n\":1}");
    EXPECT_EQ(nlohmann::json::parse(compact), value);
    EXPECT_EQ(terminal_json(value, 2), "{\n  \"k\\u009b\": \"\\u001b\\u007f\\u0085 ok \u00e9\",\n  \"n\": 1\n}");
}

// The limit is in bytes, and the cut backs off to the last whole character. "中" is three bytes, so
// a 4-byte limit keeps one and a 2-byte limit keeps none.
TEST(TerminalText, CutsOnCharacterBoundaries) {
    EXPECT_EQ(cut_at_char_boundary("abcdef", 16), "abcdef");
    EXPECT_EQ(cut_at_char_boundary("0123456789abcdefXYZ", 16), "0123456789abcdef");
    // "a" then six two-byte characters: byte 12 is the first half of the sixth.
    EXPECT_EQ(cut_at_char_boundary("a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 12), "a\u00e9\u00e9\u00e9\u00e9\u00e9");
    EXPECT_EQ(cut_at_char_boundary("\u4e2d\u4e2d", 4), "\u4e2d");
    EXPECT_EQ(cut_at_char_boundary("\u4e2d", 2), "");
}

// This limit counts characters, and `cut` is true exactly when something was dropped: a zero limit
// on "ab" is a cut, empty text is not. A four-byte emoji counts once. In "\xe2\x82a" each lone
// byte counts as one character, so a limit of 2 drops the "a".
TEST(TerminalText, CharPrefixCountsCharacters) {
    struct Case {
        std::string text;
        std::size_t chars;
        std::string prefix;
        bool cut;
    };
    const Case cases[] = {
        {"0123456789abcdef", 12, "0123456789ab", true},
        {"0123456789ab", 12, "0123456789ab", false},
        {"", 12, "", false},
        {"\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9", true},
        {"\u4e2d\U0001F600x", 2, "\u4e2d\U0001F600", true},
        {"\u4e2d\U0001F600", 5, "\u4e2d\U0001F600", false},
        // A byte that starts no valid character is one character; so is a control.
        {"\xff\xfe\x1b" "abc", 3, "\xff\xfe\x1b", true},
        {"\xe2\x82" "a", 2, "\xe2\x82", true},
        {"ab", 0, "", true},
    };
    for (const Case& c : cases) {
        const CharPrefix got = char_prefix(c.text, c.chars);
        EXPECT_EQ(got.text, c.prefix) << c.text;
        EXPECT_EQ(got.cut, c.cut) << c.text;
    }
}

}  // namespace
}  // namespace vorq
