// UTC clock and its RFC 3339 text form. The clock is a parameter wherever a test needs a fixed time.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vorq {

using UtcTimePoint = std::chrono::system_clock::time_point;
using UtcClock = std::function<UtcTimePoint()>;

UtcTimePoint utc_now();

// "YYYY-MM-DDTHH:MM:SS", then only when the sub-second part is not zero "." and 3, 6 or 9 digits
// (whole milliseconds, whole microseconds, otherwise nanoseconds), then "+00:00".
std::string format_rfc3339_utc(UtcTimePoint time);

}  // namespace vorq
