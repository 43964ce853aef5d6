/*
 * Turns telemetry values into the short texts of the player's readouts: fixed-point numbers, clip
 * times, coordinates, recording time and a cannot-play message. ReadoutsFor brings them together
 * for one second of a clip. Readouts for a position need a valid fix for that second, and the
 * G-sensor readout needs a non-zero X sample. Number formatting goes through to_chars, so the
 * locale never changes the decimal point. Unusable input gives " " or an empty string instead of
 * failing.
 */
#include "telemetry/GpsTelemetry.h"

#include "telemetry/Readouts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace trivex {

std::string FixedText(double value, int decimals)
{
    if (!std::isfinite(value))
        return " ";
    std::array<char, 64> buf{};
    // to_chars never looks at the locale, unlike printf.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    // A value too long for the 64-byte buffer, such as 1e300 in fixed notation, fails here and
    // shows " ".
    if (res.ec != std::errc())
        return " ";
    return std::string(buf.data(), res.ptr);
}

std::string TimeText(int currentSecond, int totalSeconds)
{
    const unsigned c = currentSecond > 0 ? static_cast<unsigned>(currentSecond) : 0u;
    const unsigned t = totalSeconds > 0 ? static_cast<unsigned>(totalSeconds) : 0u;
    char text[64];
    // Negative seconds count as 0. For example, 3725 current and 7200 total give " 01:02:05 /
    // 02:00:00 ".
    std::snprintf(text, sizeof text, " %02u:%02u:%02u / %02u:%02u:%02u ", (c / 3600) % 60, (c / 60) % 60, c % 60,
                  (t / 3600) % 60, (t / 60) % 60, t % 60);
    return text;
}

std::string ElapsedText(int currentSecond)
{
    const unsigned c = currentSecond > 0 ? static_cast<unsigned>(currentSecond) : 0u;
    char text[32];
    std::snprintf(text, sizeof text, " %02u:%02u:%02u ", (c / 3600) % 60, (c / 60) % 60, c % 60);
    return text;
}

std::string SubstitutePath(const std::string &captionText, const std::string &path)
{
    std::string out;
    size_t from = 0;
    // Every "%s" is replaced, and searching resumes after it in captionText, so a "%s" inside
    // `path` is never replaced again.
    for (size_t at; (at = captionText.find("%s", from)) != std::string::npos; from = at + 2)
        out += captionText.substr(from, at - from) + path;
    return out + captionText.substr(from);
}

const char *UnitText(SpeedUnit unit)
{
    return unit == SpeedUnit::Mph ? "mph" : "km/h";
}

std::string CoordinateText(double degrees, bool latitude)
{
    if (!std::isfinite(degrees))
        return " ";
    // Zero, and also -0.0, counts as N or E. For example, -33.5 as a latitude gives "33.50000 S".
    const char *hemisphere = latitude ? (degrees < 0 ? "S" : "N") : (degrees < 0 ? "W" : "E");
    return FixedText(std::fabs(degrees), 5) + " " + hemisphere;
}

std::string RecordedAtText(const std::optional<std::int64_t> &nameTime, std::time_t lastWrite, int totalSeconds,
                           int second)
{
    const int c = second > 0 ? second : 0;
    std::tm tm{};
    if (nameTime) {
        // A time from the name is read as UTC. The write-time branch uses local time instead.
        const std::time_t t = static_cast<std::time_t>(*nameTime + c);
        if (!gmtime_r(&t, &tm))
            return {};
    } else {
        if (lastWrite <= 0)
            return {};
        // The camera closes the file when the clip ends.
        const std::time_t t = lastWrite - (totalSeconds > 0 ? totalSeconds : 0) + c;
        if (!localtime_r(&t, &tm))
            return {};
    }
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0)
        return {};
    return text;
}

std::string CannotPlayText(const std::string &caption, const std::string &clipPath, const std::string &reason)
{
    const size_t slash = clipPath.find_last_of('/');
    // Only the part after the last "/" is shown. For example, caption "X", path "/d/c.mov" and
    // reason "bad" give "X c.mov: bad".
    std::string text = caption + " " + (slash == std::string::npos ? clipPath : clipPath.substr(slash + 1));
    if (!reason.empty())
        text += ": " + reason;
    return text;
}

namespace {

std::string speedText(int speed)
{
    char text[32];
    // Right-aligned in at least three columns, so 7 becomes "  7".
    std::snprintf(text, sizeof text, "%3d", speed);
    return text;
}

// Whole speed in the unit, saturated so that a damaged log cannot overflow.
int wholeSpeed(double kmh, SpeedUnit unit)
{
    double v = unit == SpeedUnit::Mph ? kmh * kKmhToMph : kmh;
    if (!std::isfinite(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    // The cast truncates toward zero, so 99.9 shows 99. NaN and infinity show 0.
    return static_cast<int>(v);
}

} // namespace

ReadoutTexts ReadoutsFor(const telemetry::CGpsTelemetry &telemetry, int second, int totalSeconds, SpeedUnit unit)
{
    ReadoutTexts r;
    const int c = second > 0 ? second : 0;
    r.unit = UnitText(unit);
    if (telemetry.IsFixValid(c)) {
        r.altitude = FixedText(telemetry.GetAltitude(c), 1) + " M";
        r.latitude = CoordinateText(telemetry.GetLatitude(c), true);
        r.longitude = CoordinateText(telemetry.GetLongitude(c), false);
        r.needleSpeed = wholeSpeed(telemetry.GetSpeed(c), unit);
    }
    // Formatted even without a fix, from whatever needleSpeed then holds.
    r.speed = speedText(r.needleSpeed);

    // Five G-sensor entries per second; the one at the start of the second.
    const long long sample = 5LL * c;
    // 5 * c is computed in 64 bits so that a huge second skips the G-sensor readout instead of
    // overflowing the int index.
    if (sample <= 2147483647LL) {
        const int i = static_cast<int>(sample);
        // An X reading of 0 counts as no sample. Values are divided by 1000 and shown with three
        // decimals, so 1234 shows "1.234".
        if (telemetry.GetAccelX(i) != 0) {
            r.gx = FixedText(telemetry.GetAccelX(i) / 1000.0, 3);
            r.gy = FixedText(telemetry.GetAccelY(i) / 1000.0, 3);
            r.gz = FixedText(telemetry.GetAccelZ(i) / 1000.0, 3);
        }
    }

    // At the clip's last second every readout returns to its ReadoutTexts default except the unit.
    // A clip of 0 total seconds does this at second 0.
    if (c == totalSeconds) {
        const std::string unitText = r.unit;
        r = ReadoutTexts{};
        r.unit = unitText;
    }
    return r;
}

} // namespace trivex
