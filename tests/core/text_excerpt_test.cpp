// The excerpt an error message quotes of outside text: short text whole, long text as its head and
// tail around "…", cut only between characters, the same whether given at once or piece by piece.
#include <gtest/gtest.h>

#include <string>

#include "vorq/text.hpp"

namespace vorq {
namespace {

std::string times(std::string_view item, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += item;
    return out;
}

// Characters of ASCII numbered by position, so the kept ones show which they are.
std::string numbered(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += static_cast<char>('0' + i % 10);
    return out;
}

const std::string k_mark = "\u2026";

TEST(TextExcerpt, KeepsShortTextAndCutsLongTextBetweenCharacters) {
    const std::string euro = "\u20ac";       // three bytes
    const std::string face = "\U0001F600";  // four bytes
    const struct {
        std::string name, text, excerpt;
    } cases[] = {
        {"empty", "", ""},
        {"short", "Method not found", "Method not found"},
        {"64 characters", numbered(64), numbered(64)},
        {"65 characters", numbered(65), numbered(32) + k_mark + numbered(65).substr(33)},
        {"64 two-byte characters", times("\u00e9", 64), times("\u00e9", 64)},
        {"65 two-byte characters", times("\u00e9", 65), times("\u00e9", 32) + k_mark + times("\u00e9", 32)},
        {"64 four-byte characters", times(face, 64), times(face, 64)},
        {"65 four-byte characters", times(face, 65), times(face, 32) + k_mark + times(face, 32)},
        {"wide characters at both cuts",
         times("a", 31) + euro + face + times("x", 10) + euro + face + times("z", 31),
         times("a", 31) + euro + k_mark + face + times("z", 31)},
        {"64 stray bytes", std::string(64, '\xff'), std::string(64, '\xff')},
        {"65 stray bytes", std::string(65, '\xff'), std::string(32, '\xff') + k_mark + std::string(32, '\xff')},
        // A sequence cut short is one character per byte, so it may be cut between them.
        {"cut sequence at the head's end", times("a", 31) + "\xe2\x82" + times("b", 40),
         times("a", 31) + "\xe2" + k_mark + times("b", 32)},
        {"tail starts after a stray continuation byte", times("b", 40) + "\x82" + times(euro, 32),
         times("b", 32) + k_mark + times(euro, 32)},
        {"a mebibyte of digits", std::string(std::size_t{1} << 20, '7'),
         std::string(32, '7') + k_mark + std::string(32, '7')},
    };
    for (const auto& c : cases) EXPECT_EQ(text_excerpt(c.text), c.excerpt) << c.name;
}

// The sink keeps only a head and a tail window; whatever the pieces (split inside sequences, longer
// than the window, one byte each), it gives the one-shot excerpt.
TEST(TextExcerpt, TheSinkGivesTheSameExcerptWhateverThePieces) {
    const std::string face = "\U0001F600";
    const std::string texts[] = {
        "",
        numbered(64),
        numbered(65),
        times("\u00e9", 65),
        times(face, 64),
        times(face, 65),
        times("a", 255) + face,
        times("a", 31) + "\xe2\x82" + times("b", 200) + "\xe2\x82" + times("c", 31),
        times("\u00e9\u20ac" + face, 3000) + std::string(3, '\xff'),
        times("x", 5000) + "\xf0\x9f" + times(face, 40),
        times("x", 4096 - 160) + times(face, 40),  // ends where the sink cuts its window back
    };
    for (const std::string& text : texts) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                        std::size_t{128}, std::size_t{129}, std::size_t{4097}, text.size() + 1}) {
            ExcerptSink sink;
            for (std::size_t at = 0; at < text.size(); at += piece) {
                sink.append(std::string_view(text).substr(at, piece));
            }
            EXPECT_EQ(sink.excerpt(), text_excerpt(text)) << text.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace vorq
