/*
 * Renders an EmbeddedTelemetry as a text log of checksummed NMEA-style sentences. RenderLog takes
 * the first source that has content: a stored log returned verbatim, per-second cue texts through
 * RenderCues, or decoded GPS and accelerometer samples through RenderSamples. Both renderers walk
 * the clip one second at a time, from 0 up to the later of the last data second and the clip's
 * whole length, and they write at least one line for every second. Both read their inputs in
 * stored order through a forward cursor, so entries must be in ascending time.
 */
#include "telemetry/embedded/EmbeddedTelemetry.h"

#include "telemetry/embedded/UtcTime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace telemetry::embedded {

namespace {

// ---- rendering as a log ------------------------------------------------------

void AppendSentence(std::string &log, const std::string &body)
{
    // The checksum is the XOR of every body character; for example, body "AB" gives 0x41 ^ 0x42 =
    // 0x03, written as "*03\r\n". Those five characters and the terminator fit in tail.
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    log += '$';
    log += body;
    log += tail;
}

// Writes the absolute value as whole degrees and decimal minutes, and the caller adds the
// hemisphere letter. For example, 48.5 with two degree digits gives "4830.000000". Minutes are
// printed 9 wide with a leading zero, so 5.5 minutes becomes "05.500000".
std::string Ddmm(double degrees, int degreeDigits)
{
    const double a = std::fabs(degrees);
    int whole = static_cast<int>(a);
    double minutes = (a - whole) * 60.0;
    // Minutes that would print as 60.000000 carry into the degree. For example, 12.999999999 gives
    // 59.99999994 minutes, which rounds to 60000000 millionths, so the result is "1300.000000".
    if (std::lround(minutes * 1e6) >= 60000000) {
        ++whole;
        minutes = 0.0;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d%09.6f", degreeDigits, whole, minutes);
    return buf;
}

// Initial great-circle bearing from point 1 to point 2, clockwise from north. For example, (0, 0)
// to (0, 1) gives y = sin 1°, x = 0, so the bearing is 90.
double BearingDegrees(double lat1, double lon1, double lat2, double lon2)
{
    const double r = M_PI / 180.0;
    const double y = std::sin((lon2 - lon1) * r) * std::cos(lat2 * r);
    const double x = std::cos(lat1 * r) * std::sin(lat2 * r) - std::sin(lat1 * r) * std::cos(lat2 * r) * std::cos((lon2 - lon1) * r);
    double b = std::atan2(y, x) / r;
    if (b < 0)
        b += 360.0;
    return b;
}

// The clip's length in whole seconds, within 0..kMaxClipSeconds.
int WholeClipSeconds(double seconds)
{
    // A NaN or a non-positive length fails the test and gives 0.
    return seconds > 0 ? static_cast<int>(std::min(seconds, double(kMaxClipSeconds))) : 0;
}

// The clip second of a time; kMaxClipSeconds for one past the longest clip (or NaN).
int ClipSecondOf(double t)
{
    // The 1e-6 nudge puts a time such as 2.9999999 into second 3. Times from -1 up to just under 0
    // map to -1, and the renderer reads these but never writes them.
    const double s = std::floor(t + 1e-6);
    return s >= -1.0 && s < kMaxClipSeconds ? static_cast<int>(s) : kMaxClipSeconds;
}

std::string RenderSamples(const EmbeddedTelemetry &t)
{
    int last = -1;
    for (const GpsSample &s : t.gps)
        if (ClipSecondOf(s.clipSeconds) < kMaxClipSeconds)
            last = std::max(last, ClipSecondOf(s.clipSeconds));
    for (const AccelSample &a : t.accel)
        if (ClipSecondOf(a.clipSeconds) < kMaxClipSeconds)
            last = std::max(last, ClipSecondOf(a.clipSeconds));
    // For example, a clip of 10.4 s whose last GPS sample is at 11.2 s renders max(12, 10) = 12
    // seconds.
    const int seconds = std::max(last + 1, WholeClipSeconds(t.clipSeconds));
    const bool hasGps = !t.gps.empty();
    const bool hasAltitude = std::any_of(t.gps.begin(), t.gps.end(), [](const GpsSample &s) { return s.hasAltitude; });

    // G-sensor: the mean of each kGSensorRate-th of a second; an empty slot
    // keeps the value before it (the first value before the first sample).
    std::vector<std::array<double, 3>> slots;
    if (!t.accel.empty()) {
        const std::size_t count = static_cast<std::size_t>(seconds) * kGSensorRate;
        std::vector<std::array<double, 4>> sums(count, {0, 0, 0, 0});
        for (const AccelSample &a : t.accel) {
            // For example, at five slots per second, 2.5 s falls into slot floor(12.5) = 12.
            // Samples before 0 or past the last second are dropped.
            const double slot = std::floor(a.clipSeconds * kGSensorRate + 1e-6);
            if (slot < 0 || slot >= static_cast<double>(count))
                continue;
            auto &s = sums[static_cast<std::size_t>(slot)];
            s[0] += a.x;
            s[1] += a.y;
            s[2] += a.z;
            s[3] += 1;
        }
        // Slots before the first filled one repeat the first stored sample, and every later empty
        // slot repeats the last mean.
        std::array<double, 3> held = {t.accel.front().x, t.accel.front().y, t.accel.front().z};
        slots.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (sums[i][3] > 0)
                held = {sums[i][0] / sums[i][3], sums[i][1] / sums[i][3], sums[i][2] / sums[i][3]};
            slots[i] = held;
        }
    }

    std::string log;
    log.reserve(static_cast<std::size_t>(seconds) * 200);
    // These persist across seconds: next never moves back, course is repeated when no new heading
    // is found, and previous is the last fix written.
    std::size_t next = 0;
    double course = 0.0;
    const GpsSample *previous = nullptr;
    for (int second = 0; second < seconds; ++second) {
        std::vector<const GpsSample *> fixes;
        const GpsSample *any = nullptr;
        // Reads every sample up to this second. Those from an earlier second, such as the -1
        // second, are passed over. Among this second's samples, any ends as the last one.
        while (next < t.gps.size() && ClipSecondOf(t.gps[next].clipSeconds) <= second) {
            const GpsSample &s = t.gps[next++];
            if (ClipSecondOf(s.clipSeconds) < second)
                continue;
            any = &s;
            if (s.fix)
                fixes.push_back(&s);
        }
        if (hasGps) {
            // Median fix. An odd count takes the middle one, and an even count takes the upper
            // middle: 3 fixes give index 1, and 4 fixes give 1 + 1 = 2.
            const GpsSample *m = fixes.empty() ? nullptr : fixes[(fixes.size() - 1) / 2 + (fixes.size() % 2 == 0)];
            std::string time, date;
            // Without a fix, the time comes from the second's last sample. A negative utcMillis
            // leaves the time and date fields empty.
            const GpsSample *timed = m ? m : any;
            if (timed && timed->utcMillis >= 0) {
                const UtcFields f = SplitUtc(timed->utcMillis);
                char buf[32];
                std::snprintf(buf, sizeof buf, "%02d%02d%02d.%03d", f.hour, f.minute, f.second, f.millis);
                time = buf;
                std::snprintf(buf, sizeof buf, "%02d%02d%02d", f.day, f.month, f.year % 100);
                date = buf;
            }
            char body[200];
            if (m) {
                // Heading comes from the first of these that applies. It is the fix's own course
                // when that is not negative. Otherwise, at 1 km/h or more, it is the bearing from
                // the second's first fix to its last. Otherwise, at 1 km/h or more, it is the
                // bearing from the previous written fix. Failing all of these, the last course is
                // kept.
                if (m->course >= 0) {
                    course = m->course;
                } else if (fixes.size() >= 2 && m->speedKmh >= 1.0) {
                    const GpsSample *a = fixes.front(), *b = fixes.back();
                    course = BearingDegrees(a->latitude, a->longitude, b->latitude, b->longitude);
                } else if (previous && m->speedKmh >= 1.0) {
                    course = BearingDegrees(previous->latitude, previous->longitude, m->latitude, m->longitude);
                }
                // Speed is converted from km/h to knots: 18.52 km/h gives 10.0000.
                std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%c,%s,%c,%.4f,%.2f,%s,,,A", time.c_str(),
                              Ddmm(m->latitude, 2).c_str(), m->latitude < 0 ? 'S' : 'N',
                              Ddmm(m->longitude, 3).c_str(), m->longitude < 0 ? 'W' : 'E', m->speedKmh / 1.852,
                              course, date.c_str());
                AppendSentence(log, body);
                if (hasAltitude) {
                    // Written only when some sample in the clip has altitude, so GGA lines appear
                    // in every second or in none. Quality, satellite count and HDOP are fixed
                    // values, and a fix without its own altitude reports 0.
                    std::snprintf(body, sizeof body, "GPGGA,%s,%s,%c,%s,%c,1,08,0.9,%.2f,M,,M,,", time.c_str(),
                                  Ddmm(m->latitude, 2).c_str(), m->latitude < 0 ? 'S' : 'N',
                                  Ddmm(m->longitude, 3).c_str(), m->longitude < 0 ? 'W' : 'E',
                                  m->hasAltitude ? m->altitude : 0.0);
                    AppendSentence(log, body);
                }
                previous = m;
            } else {
                // A second without a fix still gets a void RMC, carrying the time and date when
                // they are known.
                std::snprintf(body, sizeof body, "GPRMC,%s,V,,,,,,,%s,,,N", time.c_str(), date.c_str());
                AppendSentence(log, body);
                if (hasAltitude) {
                    std::snprintf(body, sizeof body, "GPGGA,%s,,,,,0,00,,,M,,M,,", time.c_str());
                    AppendSentence(log, body);
                }
            }
        }
        // Writes kGSensorRate lines per second from the slots, and none when there is no
        // accelerometer data. Values are rounded half away from zero, so 12.5 gives 13 and -12.5
        // gives -13.
        for (int k = 0; k < kGSensorRate && !slots.empty(); ++k) {
            const auto &g = slots[static_cast<std::size_t>(second) * kGSensorRate + static_cast<std::size_t>(k)];
            char body[80];
            std::snprintf(body, sizeof body, "GSENSOR,%ld,%ld,%ld", std::lround(g[0]), std::lround(g[1]),
                          std::lround(g[2]));
            AppendSentence(log, body);
        }
    }
    return log;
}

// Cue texts are appended as stored, with a CRLF added when a text lacks a final newline. Each
// second with no entry gets a void RMC. An entry at second kMaxClipSeconds or beyond counts only
// as the last second, and an entry at or past the rendered length is never written.
std::string RenderCues(const EmbeddedTelemetry &t)
{
    int last = -1;
    for (const auto &c : t.nmeaBySecond)
        last = std::max(last, std::min(c.first, kMaxClipSeconds - 1));
    const int seconds = std::max(last + 1, WholeClipSeconds(t.clipSeconds));
    std::string log;
    std::size_t next = 0;
    for (int second = 0; second < seconds; ++second) {
        bool had = false;
        while (next < t.nmeaBySecond.size() && t.nmeaBySecond[next].first <= second) {
            const std::string &text = t.nmeaBySecond[next++].second;
            log += text;
            // An empty text adds nothing but still counts as this second's entry.
            if (!text.empty() && text.back() != '\n')
                log += "\r\n";
            had = true;
        }
        if (!had)
            AppendSentence(log, "GPRMC,,V,,,,,,,,,,N");
    }
    return log;
}

} // namespace

// Priority: stored log, then cues, then samples. With no source at all the result is empty.
std::string RenderLog(const EmbeddedTelemetry &telemetry)
{
    if (!telemetry.nmeaLog.empty())
        return telemetry.nmeaLog;
    if (!telemetry.nmeaBySecond.empty())
        return RenderCues(telemetry);
    if (telemetry.gps.empty() && telemetry.accel.empty())
        return {};
    return RenderSamples(telemetry);
}

} // namespace telemetry::embedded
