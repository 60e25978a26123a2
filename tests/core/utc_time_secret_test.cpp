// RFC 3339 text of UTC times, and the wiping owners of secret material.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorq/secret.hpp"
#include "vorq/utc_time.hpp"

namespace vorq {
namespace {

// The cases cover every fraction width: none for whole seconds, then 3, 6 or 9 digits, whichever
// is the shortest that holds the value. For example, 120 ms gives ".120", 120001 µs gives
// ".120001", 1 ns gives ".000000001" and 7 µs gives ".000007".
TEST(UtcTime, Rfc3339Text) {
    using namespace std::chrono;
    // A leap day late in the evening, so the date part has to get February 29 right.
    const auto base = sys_days{year{2024} / 2 / 29} + hours{23} + minutes{5} + seconds{9};
    const std::vector<std::pair<UtcTimePoint, std::string>> cases = {
        {UtcTimePoint{}, "1970-01-01T00:00:00+00:00"},
        {base, "2024-02-29T23:05:09+00:00"},
        {base + milliseconds{120}, "2024-02-29T23:05:09.120+00:00"},
        {base + microseconds{120001}, "2024-02-29T23:05:09.120001+00:00"},
        {base + nanoseconds{120000001}, "2024-02-29T23:05:09.120000001+00:00"},
        {base + nanoseconds{1}, "2024-02-29T23:05:09.000000001+00:00"},
        {base + microseconds{7}, "2024-02-29T23:05:09.000007+00:00"},
        {sys_days{year{1969} / 12 / 31} + hours{23} + minutes{59} + seconds{59} + milliseconds{500},
         "1969-12-31T23:59:59.500+00:00"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(format_rfc3339_utc(time), text);
    // "YYYY-MM-DDTHH:MM:SS+00:00" is 25 characters, so the current time needs at least that many
    // whatever fraction it carries.
    EXPECT_EQ(format_rfc3339_utc(utc_now()).size() >= 25, true);
}

// True when each of the `size` bytes at `data` is zero; it reads past a container's length into
// its allocation.
bool all_zero(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

TEST(Secret, WipeClearsTheWholeAllocation) {
    std::string text(100, 'x');
    text.resize(10);  // earlier content beyond the length stays in the allocation
    // The capacity is taken before the wipe, so the check covers the whole buffer and not only the
    // 10 characters in use.
    const std::size_t capacity = text.capacity();
    secure_wipe(text);
    EXPECT_TRUE(text.empty());
    // The wipe must not release or shrink the buffer, or the zero check below would read memory it
    // no longer owns.
    EXPECT_EQ(text.capacity(), capacity);
    EXPECT_TRUE(all_zero(text.data(), capacity));

    std::vector<std::uint8_t> bytes(64, 0xAA);
    bytes.resize(3);
    secure_wipe(bytes);
    EXPECT_TRUE(bytes.empty());
    // All 64 bytes the vector first held are checked, because resize(3) keeps the original
    // allocation.
    EXPECT_TRUE(all_zero(reinterpret_cast<const char*>(bytes.data()), 64));
}

TEST(Secret, MovesLeaveNothingInTheSource) {
    std::string short_text = "pw";  // lives in the string's own buffer
    const char* local = short_text.data();
    SecretString secret(std::move(short_text));
    EXPECT_EQ(secret.view(), "pw");
    // The moved-from string's own buffer must now read as zeros, not still hold "pw".
    EXPECT_TRUE(all_zero(local, 15));

    SecretString other = std::move(secret);
    EXPECT_EQ(other.view(), "pw");
    EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move)

    SecretString grown;
    // 20 characters, then 20 appends of 10 characters each, so the buffer has to grow and the
    // first 20 characters must survive it.
    grown.append("0123456789abcdef0123");
    const std::string before(grown.view());
    for (int i = 0; i < 20; ++i) grown.append("more text ");
    EXPECT_EQ(grown.view().substr(0, before.size()), before);
    EXPECT_EQ(grown.size(), before.size() + 200);

    SecretBytes a(8);
    a[0] = 1;
    SecretBytes b = std::move(a);
    EXPECT_EQ(b.size(), 8u);
    EXPECT_EQ(b[0], 1);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace vorq
