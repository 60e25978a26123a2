/*
 * Checks the terminal formatters from output.hpp against exact strings: status lines, key-value
 * rows, headers, styled pieces, and the banner and splash built from the art constants. Each
 * formatter takes a colour flag. With the flag off the output must hold no escape byte; with it
 * on, each styled piece is wrapped in its SGR code and a reset. Key-value widths are counted in
 * characters, using the local chars helper that skips UTF-8 continuation bytes, while the header
 * rule is counted per title byte. The last test checks that control bytes in caller text are
 * replaced before they reach the output.
 */
#include <gtest/gtest.h>

#include "art.hpp"
#include "output.hpp"

namespace vorq {
namespace {

// The escape byte as a string, so a search can join it to an SGR code with + when building the
// expected text.
const std::string k_esc = "\x1b";

// Each case pairs a glyph and style with the whole coloured line: two spaces, the glyph wrapped in
// the style's code and a reset, then a space, the message and a newline. Without colour the layout
// is the same, so the plain line is built from the glyph alone.
TEST(Output, StatusLinesWithAndWithoutColour) {
    struct Case {
        const char* glyph;
        Style style;
        const char* coloured;
    };
    const Case cases[] = {
        {"\u25c9", k_cyan, "  \x1b[36m\u25c9\x1b[0m msg\n"},
        {"\u26a0", k_bold_yellow, "  \x1b[1;33m\u26a0\x1b[0m msg\n"},
        {"\u2713", k_bold_green, "  \x1b[1;32m\u2713\x1b[0m msg\n"},
        {"\u2717", k_bold_red, "  \x1b[1;31m\u2717\x1b[0m msg\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_status_line(c.glyph, c.style, "msg", true), c.coloured);
        EXPECT_EQ(format_status_line(c.glyph, c.style, "msg", false), std::string("  ") + c.glyph + " msg\n");
    }
    // An empty message still keeps the space after the glyph and the closing newline.
    EXPECT_EQ(format_status_line("\u2713", k_bold_green, "", false), "  \u2713 \n");
}

// The label is padded to 16 characters and one separator space follows. For example, "Binary" (6
// characters) gets 10 pad spaces plus the separator, so 11 spaces come before the value. In colour
// the padding sits inside the dim span and the separator lies outside it.
TEST(Output, KeyValuePadsLabelToSixteenCharacters) {
    EXPECT_EQ(format_kv("Binary", "vorq", false), "  Binary           vorq\n");
    EXPECT_EQ(format_kv("Binary", "vorq", true), "  \x1b[2mBinary          \x1b[0m \x1b[97mvorq\x1b[0m\n");
    // A 20-character label is written whole, followed by exactly one space.
    EXPECT_EQ(format_kv("abcdefghijklmnopqrst", "v", false), "  abcdefghijklmnopqrst v\n");
    // Width counts characters, not bytes: the em dash counts once.
    EXPECT_EQ(format_kv("a\u2014b", "v", false), "  a\u2014b" + std::string(13, ' ') + " v\n");
}

TEST(Output, HeaderRuleHasOneCharacterPerTitleByte) {
    EXPECT_EQ(format_header("Stack Status", false),
              "\n  Stack Status\n  " + [] {
                  // Builds the expected rule of 12 box-drawing characters, one for each byte of
                  // the 12-byte title.
                  std::string r;
                  for (int i = 0; i < 12; ++i) r += "\u2500";
                  return r;
              }() + "\n");
    // 23 characters holding one em dash are 25 bytes: a rule of 25.
    const std::string title = "Node Status \u2014 11 chars!";
    // Guards the premise of the count below: if the title's byte size changed, the expected 25
    // would no longer follow.
    ASSERT_EQ(title.size(), 25u);
    const std::string header = format_header(title, true);
    EXPECT_TRUE(header.starts_with("\n  \x1b[1;97m" + title + "\x1b[0m\n  \x1b[2m"));
    std::size_t rules = 0;
    // Counts the rule characters by searching again from one byte past each match. A UTF-8 lead
    // byte never occurs inside another character, so no match is counted twice.
    for (std::size_t p = header.find("\u2500"); p != std::string::npos; p = header.find("\u2500", p + 1)) ++rules;
    EXPECT_EQ(rules, 25u);
}

// With colour on, a reset inside the text would end the style early, so styled reopens the style
// right after it. With colour off the text passes through unchanged, embedded reset included.
TEST(Output, StyledPieceReopensAfterEmbeddedReset) {
    EXPECT_EQ(styled("a\x1b[0mb", k_dim, true), "\x1b[2ma\x1b[0m\x1b[2mb\x1b[0m");
    EXPECT_EQ(styled("a\x1b[0mb", k_dim, false), "a\x1b[0mb");
}

// Splits on newlines and keeps only newline-ended lines: text after the last newline is dropped,
// and a leading newline yields an empty first line.
std::vector<std::string> lines_of(const char* text) {
    std::vector<std::string> lines;
    std::string cur;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    return lines;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). For example, a three-byte box
// or braille character adds one.
std::size_t chars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

TEST(Output, ArtHasItsShapes) {
    const auto banner = lines_of(art::k_banner_letters);
    ASSERT_EQ(banner.size(), 7u);  // leading newline gives an empty first line
    EXPECT_TRUE(banner[0].empty());
    // The banner letters must form a rectangle: every line after the empty first one is 53
    // characters wide.
    for (std::size_t i = 1; i < banner.size(); ++i) EXPECT_EQ(chars(banner[i]), 53u);
    const auto letters = lines_of(art::k_splash_letters);
    ASSERT_EQ(letters.size(), 7u);
    // The splash letters are seven lines as well, each 30 characters wide after the first.
    for (std::size_t i = 1; i < letters.size(); ++i) EXPECT_EQ(chars(letters[i]), 30u);
    const auto picture = lines_of(art::k_splash_picture);
    ASSERT_EQ(picture.size(), 24u);
    // The picture is 24 newline-ended lines; from the second line on, each is 52 characters wide.
    for (std::size_t i = 1; i < picture.size(); ++i) {
        EXPECT_EQ(chars(picture[i]), 52u);
        for (std::size_t b = 0; b < picture[i].size(); b += 3) {  // braille block U+2800..U+28FF
            // Every braille character is three bytes starting with 0xE2, with a second byte from
            // 0xA0 to 0xA3, which the 0xFC mask tests. Stepping by 3 holds only because every
            // character on the line is braille.
            EXPECT_EQ(static_cast<unsigned char>(picture[i][b]), 0xE2);
            EXPECT_EQ(static_cast<unsigned char>(picture[i][b + 1]) & 0xFC, 0xA0);
        }
    }
    // Fixed character widths of the one-line texts used in the splash's closing lines.
    EXPECT_EQ(chars(art::k_slogan_second), 16u);
    EXPECT_EQ(chars(art::k_release_line), 17u);
    EXPECT_EQ(chars(art::k_motto), 22u);
}

// In colour, the banner's style code comes before the letters' leading newline, and a reset
// follows the letters before a dim line starts. A dim middle dot separates pieces of that line,
// and the banner ends with a reset and a blank line.
TEST(Output, BannerAndSplashLayout) {
    const std::string banner = format_banner(true);
    EXPECT_TRUE(banner.starts_with("\x1b[93m\n"));
    EXPECT_NE(banner.find("\n\x1b[0m\n  \x1b[2m"), std::string::npos);
    EXPECT_TRUE(banner.ends_with("\x1b[0m\n\n"));
    EXPECT_EQ(banner.find(k_esc + "[2m\u00b7" + k_esc + "[0m") != std::string::npos, true);
    // The plain splash holds no escape byte and closes with the release line, the motto, and the
    // two slogans joined by a middle dot, then a blank line.
    const std::string plain = format_splash(false);
    EXPECT_EQ(plain.find(k_esc), std::string::npos);
    EXPECT_NE(plain.find(std::string("\n  ") + art::k_release_line + "\n  " + art::k_motto + "\n  " + art::k_slogan_first +
                         " \u00b7 " + art::k_slogan_second + "\n\n"),
              std::string::npos);
}

}  // namespace
}  // namespace vorq

namespace vorq {
namespace {

// ESC, BEL, tab and the C1 byte 0x9B, whether raw or in its two-byte UTF-8 form, each become one
// replacement character, while the text around them stays.
TEST(Output, ControlCharactersInTextsNeverReachTheTerminal) {
    EXPECT_EQ(format_status_line("\u2713", k_bold_green, "a\x1b[2Jb\x07\tc", false), "  \u2713 a\uFFFD[2Jb\uFFFD\uFFFDc\n");
    // The padding counts the replacement as one character: "L" plus it leaves 14 spaces to reach
    // 16.
    EXPECT_EQ(format_kv("L\x1b", "v\x9b\xc2\x9bw", false),
              "  L\uFFFD" + std::string(14, ' ') + " v\uFFFD\uFFFDw\n");
    // The header rule counts bytes, so "T" (1) plus the three-byte replacement gives four rule
    // characters.
    EXPECT_EQ(format_header("T\x1b", false), "\n  T\uFFFD\n  " + std::string() + "\u2500\u2500\u2500\u2500\n");
}

}  // namespace
}  // namespace vorq
