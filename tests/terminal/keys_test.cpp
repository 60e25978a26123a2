// Decoding of key presses from the bytes a terminal sends: escape sequences, a bare Esc told
// apart by the time limit, UTF-8 characters, control letters, and errors of the input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>

#include "terminal/keys.hpp"

namespace vorq {
namespace {

using Millis = std::chrono::milliseconds;

// Bytes that are "there" at once; when they run out, every wait times out (or fails with `error`).
struct ScriptedBytes {
    // Bytes that read out one at a time, from the front.
    std::deque<unsigned char> bytes;
    std::optional<std::string> error;
    // Each limit that decode_key asked for, in the order of its reads.
    std::vector<Millis> waits;

    // Each call first records its limit, then gives the next byte. When the bytes have run out, it
    // returns `error` if one is set, and otherwise an empty optional, which stands for a timeout.
    // The lambda captures this, so the ScriptedBytes must outlive the source and must not move
    // once source() has been taken.
    ByteSource source() {
        return [this](Millis limit) -> Result<std::optional<unsigned char>> {
            waits.push_back(limit);
            if (bytes.empty()) {
                if (error) return Error(*error);
                return std::optional<unsigned char>();
            }
            const unsigned char b = bytes.front();
            bytes.pop_front();
            return std::optional<unsigned char>(b);
        };
    }
};

ScriptedBytes bytes_of(std::string_view text) {
    ScriptedBytes s;
    for (char c : text) s.bytes.push_back(static_cast<unsigned char>(c));
    return s;
}

Key decode(std::string_view text) {
    ScriptedBytes s = bytes_of(text);
    // Waits up to 100 ms for the first byte and 5 ms for each byte after it.
    auto key = decode_key(s.source(), Millis(100), Millis(5));
    EXPECT_TRUE(key.ok());
    EXPECT_TRUE(key.ok() && key->has_value()) << text;
    // Every case must be exactly one whole key, because no byte may be left over.
    EXPECT_TRUE(s.bytes.empty()) << "left unread after " << text;
    // Gives a default Key on failure, so the remaining cases still run after the EXPECTs above
    // have reported it.
    return key.ok() && key->has_value() ? **key : Key{};
}

TEST(Keys, EscapeSequencesAndSingleBytes) {
    // A modified arrow such as "\x1b[1;5A" still decodes as up. An unmapped sequence like
    // "\x1b[15~", or a device-attributes reply, decodes as unknown but is still read to its end.
    const std::pair<std::string_view, KeyCode> cases[] = {
        {"\x1b[A", KeyCode::up},        {"\x1b[B", KeyCode::down},      {"\x1b[C", KeyCode::right},
        {"\x1b[D", KeyCode::left},      {"\x1bOA", KeyCode::up},        {"\x1bOB", KeyCode::down},
        {"\x1b[H", KeyCode::home},      {"\x1b[1~", KeyCode::home},     {"\x1bOH", KeyCode::home},
        {"\x1b[F", KeyCode::end},       {"\x1b[4~", KeyCode::end},      {"\x1b[3~", KeyCode::delete_key},
        {"\x1b[Z", KeyCode::back_tab},  {"\x1b[1;5A", KeyCode::up},     {"\r", KeyCode::enter},
        {"\n", KeyCode::enter},         {"\t", KeyCode::tab},           {"\x7f", KeyCode::backspace},
        {"\x08", KeyCode::backspace},   {"\x1b[15~", KeyCode::unknown}, {"\x1b[?1;2c", KeyCode::unknown},
    };
    // PrintToString makes the escape bytes readable in a failure message.
    for (const auto& [text, code] : cases) EXPECT_EQ(decode(text).code, code) << testing::PrintToString(text);
}

TEST(Keys, CharactersControlLettersAndAlt) {
    const Key q = decode("q");
    EXPECT_TRUE(q.is_char('q'));
    const Key euro = decode("\xe2\x82\xac");
    EXPECT_EQ(euro.code, KeyCode::character);
    EXPECT_EQ(euro.text, "\xe2\x82\xac");
    EXPECT_TRUE(decode("\x03").is_ctrl('c'));
    EXPECT_TRUE(decode("\x04").is_ctrl('d'));
    EXPECT_FALSE(decode("\x03").is_char('c'));
    // An Esc followed at once by "x" is one Alt+x key, not an escape followed by a character.
    const Key alt = decode("\x1bx");
    EXPECT_TRUE(alt.alt);
    EXPECT_EQ(alt.text, "x");
    EXPECT_FALSE(alt.is_char('x'));
    EXPECT_EQ(decode("\xff").code, KeyCode::unknown);
}

// Trace: the first read waits the long limit (100) and gets Esc. The second read waits only the
// short limit (7) and times out, so the result is a bare escape after exactly two reads.
TEST(Keys, BareEscapeIsToldApartByTheShortTimeLimit) {
    ScriptedBytes s = bytes_of("\x1b");
    auto key = decode_key(s.source(), Millis(100), Millis(7));
    ASSERT_TRUE(key.ok() && key->has_value());
    EXPECT_EQ((*key)->code, KeyCode::escape);
    ASSERT_EQ(s.waits.size(), 2u);
    EXPECT_EQ(s.waits[0], Millis(100));
    EXPECT_EQ(s.waits[1], Millis(7));
}

TEST(Keys, KeysFollowEachOtherWithoutLoss) {
    ScriptedBytes s = bytes_of("\x1b[Bj\x1b[15~\rx");
    std::vector<KeyCode> codes;
    while (true) {
        // 1 ms limits are enough because the bytes are there at once. The loop stops at the first
        // empty result, once the script has run out.
        auto key = decode_key(s.source(), Millis(1), Millis(1));
        ASSERT_TRUE(key.ok());
        if (!*key) break;
        codes.push_back((*key)->code);
    }
    // Because "\x1b[15~" is read to its end, the "\r" that follows still decodes as enter.
    EXPECT_EQ(codes, (std::vector<KeyCode>{KeyCode::down, KeyCode::character, KeyCode::unknown, KeyCode::enter,
                                           KeyCode::character}));
}

TEST(Keys, NothingWithinTheTimeLimitAndSourceErrors) {
    ScriptedBytes idle;
    // Called with only the first limit. With no bytes, the result succeeds but holds no key.
    auto none = decode_key(idle.source(), Millis(3));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());

    ScriptedBytes ended;
    ended.error = "end of input";
    auto failed = decode_key(ended.source(), Millis(3));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "end of input");

    // The input ends in the middle of a sequence.
    ScriptedBytes cut = bytes_of("\x1b[");
    cut.error = "end of input";
    // An error in the middle of a sequence is passed on, rather than turning what was read into an
    // escape key.
    EXPECT_FALSE(decode_key(cut.source(), Millis(3)).ok());
}

TEST(Keys, FdSourceReportsTheEndOfInput) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Closing the write end after the three bytes makes the next read see end of file, which
    // fd_byte_source reports as the error "end of input".
    ASSERT_EQ(::write(fds[1], "\x1b[A", 3), 3);
    ::close(fds[1]);
    const ByteSource source = fd_byte_source(fds[0]);
    auto up = decode_key(source, Millis(1000));
    ASSERT_TRUE(up.ok() && up->has_value());
    EXPECT_EQ((*up)->code, KeyCode::up);
    auto end = decode_key(source, Millis(1000));
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().message(), "end of input");
    ::close(fds[0]);
}

}  // namespace
}  // namespace vorq
