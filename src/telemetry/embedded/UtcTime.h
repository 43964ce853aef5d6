// UTC calendar arithmetic for the decoders: checked dates in, calendar fields out.
#pragma once

#include <cstdint>

namespace telemetry::embedded {

// Milliseconds since 1970 of a UTC date and time; -1 when any field is not a
// real date or time (month 13, 31 April, hour 24, a year outside 1980..2099).
std::int64_t UtcMillis(int year, int month, int day, int hour, int minute, int second, int millis = 0);

struct UtcFields
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
};
UtcFields SplitUtc(std::int64_t utcMillis);

} // namespace telemetry::embedded
