/*
 * Gives the current wall-clock time and writes a time point as RFC 3339 text in UTC: date and time
 * to the second, a fraction only when the time has one, then always "+00:00".
 */
#include "vorq/utc_time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace vorq {

UtcTimePoint utc_now() { return std::chrono::system_clock::now(); }

std::string format_rfc3339_utc(UtcTimePoint time) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    const auto whole_seconds = floor<seconds>(since_epoch);
    const auto nanos = (since_epoch - whole_seconds).count();  // 0 .. 999999999 after floor
    const std::time_t t = static_cast<std::time_t>(whole_seconds.count());
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (nanos != 0) {
        // Uses the shortest of 3, 6 or 9 digits that loses nothing: 250000000 ns gives ".250",
        // 1000 ns gives ".000001" and 123456789 ns gives ".123456789".
        if (nanos % 1000000 == 0) {
            out += fmt::format(".{:03}", nanos / 1000000);
        } else if (nanos % 1000 == 0) {
            out += fmt::format(".{:06}", nanos / 1000);
        } else {
            out += fmt::format(".{:09}", nanos);
        }
    }
    out += "+00:00";
    return out;
}

}  // namespace vorq
