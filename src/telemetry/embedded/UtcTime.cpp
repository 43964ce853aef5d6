/*
 * Converts between UTC calendar fields and milliseconds since 1970 using the std::chrono civil
 * calendar. UtcMillis checks every field before converting, and SplitUtc breaks a count back into
 * fields.
 */
#include "telemetry/embedded/UtcTime.h"

#include <chrono>

namespace telemetry::embedded {

std::int64_t UtcMillis(int year, int month, int day, int hour, int minute, int second, int millis)
{
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // date.ok() rejects days past the month's end, including 29 February outside leap years.
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || !date.ok() || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59 || millis < 0 || millis > 999)
        return -1;
    // For example, 1980-01-01 00:00:00.000 is 3652 days after 1970, giving 3652 × 86400000 =
    // 315532800000.
    const milliseconds since = sys_days{date}.time_since_epoch() + hours{hour} + minutes{minute} +
                               seconds{second} + milliseconds{millis};
    return since.count();
}

UtcFields SplitUtc(std::int64_t t)
{
    using namespace std::chrono;
    const sys_time<milliseconds> when{milliseconds{t}};
    // Rounding down, not truncating, keeps the time of day non-negative before 1970: -1 gives
    // 1969-12-31 23:59:59.999.
    const sys_days days = floor<std::chrono::days>(when);
    const year_month_day date{days};
    const hh_mm_ss<milliseconds> clock{when - days};
    UtcFields f;
    f.year = static_cast<int>(date.year());
    f.month = static_cast<int>(static_cast<unsigned>(date.month()));
    f.day = static_cast<int>(static_cast<unsigned>(date.day()));
    f.hour = static_cast<int>(clock.hours().count());
    f.minute = static_cast<int>(clock.minutes().count());
    f.second = static_cast<int>(clock.seconds().count());
    f.millis = static_cast<int>(clock.subseconds().count());
    return f;
}

} // namespace telemetry::embedded
