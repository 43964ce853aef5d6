#include "telemetry/GpsTelemetry.h"

#include "telemetry/LogSource.h"
#include "telemetry/MapFiles.h"
#include "telemetry/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telemetry {

namespace {

bool IsRmcSentence(const NmeaSentence &s)
{
    return s.IsRmc();
}

std::int64_t Shortfall(std::int64_t expected, std::size_t have)
{
    return std::max<std::int64_t>(0, expected - static_cast<std::int64_t>(have));
}

void Fill(TextColumn &column, std::int64_t expected, std::vector<std::string> &records)
{
    column.AppendZeros(Shortfall(expected, records.size()));
    column.Reserve(records.size());
    for (auto &r : records)
        column.Append(std::move(r));
}

} // namespace

double NmeaDegrees(std::string_view field, bool negative)
{
    double deg = 0.0;
    const double frac = std::modf(Atof(field) / 100.0, &deg);
    const double value = frac * 100.0 / 60.0 + deg;
    return negative ? -value : value;
}

double KnotsToWholeKmh(double knots)
{
    return TruncWhole(knots * 1.852);
}

int NmeaTimeOfDay(std::string_view field)
{
    int d[6];
    for (int i = 0; i < 6; ++i)
        d[i] = (i < static_cast<int>(field.size()) ? field[i] : '\0') - '0';
    return (10 * d[0] + d[1]) * 3600 + (10 * d[2] + d[3]) * 60 + 10 * d[4] + d[5];
}

FirstFix ReadFirstFix(const std::string &path)
{
    std::optional<FirstFix> found;
    NmeaLineSplitter splitter(
        [&](const NmeaSentence &s) {
            if (!found && s.IsRmc() && s.Field(2) == "A")
                found = FirstFix{NmeaTimeOfDay(s.Field(1)), Atoi(s.Field(9))};
        },
        IsRmcSentence);
    ReadLog(path, [&](std::string_view piece) {
        // The fix is usually in the first lines: feed small slices, stop early.
        for (std::size_t at = 0; at < piece.size() && !found; at += 4096)
            splitter.Feed(piece.substr(at, 4096));
        return !found;
    });
    if (!found)
        splitter.Finish();
    return found.value_or(FirstFix{});
}

std::optional<NeighbourPaths> RouteNeighbours(const std::string &path)
{
    const std::size_t ext = path.find(".nmea");
    if (ext == std::string::npos || ext < 5)
        return std::nullopt;
    const std::string prefix = path.substr(0, ext - 5);
    NeighbourPaths n;
    n.number = Atoi(std::string_view(path).substr(ext - 5, 5));
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", n.number - 1);
    n.previous = prefix + digits + ".nmea";
    std::snprintf(digits, sizeof digits, "%05d", n.number + 1);
    n.next = prefix + digits + ".nmea";
    return n;
}

const char *CGpsTelemetry::ColumnName(Column c)
{
    static const char *const names[kColumnCount] = {"fix",    "lat",       "lng",       "speed",
                                                    "course", "alt",       "gx",        "gy",
                                                    "gz",     "route_fix", "route_lat", "route_lng"};
    return c >= 0 && c < kColumnCount ? names[c] : "";
}

void CGpsTelemetry::LoadGpsLog(const std::string &path, int readable, int total, double &firstLat,
                               double &firstLng)
{
    for (Column c : {kFix, kLat, kLng, kAlt, kSpeed, kCourse, kAccelX, kAccelY, kAccelZ})
        m_columns[c].Clear();
    m_hasGps = 0;
    m_hasGSensor = 0;
    if (!readable)
        return;

    BuildRoute(path, total);

    std::vector<std::string> fix, lat, lng, speed, course, alt, gx, gy, gz;
    const std::string zero = "0";
    NmeaBufferSplitter splitter([&](const NmeaSentence &s) {
        if (s.IsRmc()) {
            if (s.Field(2) == "A") {
                const double la = NmeaDegrees(s.Field(3), s.Field(4) == "S");
                const double lo = NmeaDegrees(s.Field(5), s.Field(6) == "W");
                fix.push_back("1");
                lat.push_back(FormatFixed6(la));
                lng.push_back(FormatFixed6(lo));
                if (firstLat == 0.0)
                    firstLat = la;
                if (firstLng == 0.0)
                    firstLng = lo;
                speed.push_back(FormatFixed6(KnotsToWholeKmh(Atof(s.Field(7)))));
                course.push_back(FormatFixed6(TruncWhole(Atof(s.Field(8)))));
            } else {
                fix.push_back(zero);
                lat.push_back(zero);
                lng.push_back(zero);
                speed.push_back(zero);
                course.push_back(zero);
            }
        }
        if (s.IsGga())
            alt.push_back(FormatFixed6(Atof(s.Field(9))));
        if (s.IsGSensor()) {
            gx.push_back(FormatInt(Atoi(s.Field(1))));
            gy.push_back(FormatInt(Atoi(s.Field(2))));
            gz.push_back(FormatInt(Atoi(s.Field(3))));
        }
    });
    ReadLog(path, [&](std::string_view piece) {
        splitter.Feed(piece);
        return true;
    });
    splitter.Finish();

    const std::int64_t seconds = total;
    if (!fix.empty()) {
        m_hasGps = 1;
        Fill(m_columns[kFix], seconds, fix);
        Fill(m_columns[kLat], seconds, lat);
        Fill(m_columns[kLng], seconds, lng);
        Fill(m_columns[kSpeed], seconds, speed);
        Fill(m_columns[kCourse], seconds, course);
    }
    if (!alt.empty())
        Fill(m_columns[kAlt], seconds, alt);
    if (!gx.empty()) {
        m_hasGSensor = 1;
        Fill(m_columns[kAccelX], 5 * seconds, gx);
        Fill(m_columns[kAccelY], 5 * seconds, gy);
        Fill(m_columns[kAccelZ], 5 * seconds, gz);
    }

    WriteRouteFile();
}

void CGpsTelemetry::BuildRoute(const std::string &path, int total)
{
    m_columns[kRouteFix].Clear();
    m_columns[kRouteLat].Clear();
    m_columns[kRouteLng].Clear();

    const FirstFix current = ReadFirstFix(path);
    const std::optional<NeighbourPaths> near = RouteNeighbours(path);

    if (near) {
        const FirstFix prev = ReadFirstFix(near->previous);
        if (std::abs(current.time - prev.time) < kRouteWindowSeconds && prev.date == current.date &&
            LogExists(near->previous))
            AppendRouteLog(near->previous, total);
    }
    if (LogExists(path))
        AppendRouteLog(path, total);
    if (near) {
        const FirstFix next = ReadFirstFix(near->next);
        if (std::abs(next.time - current.time) < kRouteWindowSeconds && next.date == current.date &&
            LogExists(near->next))
            AppendRouteLog(near->next, total);
    }
}

void CGpsTelemetry::AppendRouteLog(const std::string &path, int total)
{
    m_lastLat = 0.0;
    m_lastLng = 0.0;

    std::vector<std::string> fix, lat, lng;
    NmeaLineSplitter splitter(
        [&](const NmeaSentence &s) {
            if (!s.IsRmc())
                return;
            if (s.Field(2) == "A") {
                fix.push_back("1");
                lat.push_back(FormatFixed6(NmeaDegrees(s.Field(3), s.Field(4) == "S")));
                lng.push_back(FormatFixed6(NmeaDegrees(s.Field(5), s.Field(6) == "W")));
            } else {
                fix.push_back("0");
                lat.push_back("0");
                lng.push_back("0");
            }
        },
        IsRmcSentence);
    ReadLog(path, [&](std::string_view piece) {
        splitter.Feed(piece);
        return true;
    });
    splitter.Finish();

    Fill(m_columns[kRouteFix], total, fix);
    Fill(m_columns[kRouteLat], total, lat);
    Fill(m_columns[kRouteLng], total, lng);
}

bool CGpsTelemetry::WriteRouteFile() const
{
    if (m_workFolder.empty())
        return false;
    return telemetry::WriteRouteFile(m_workFolder, m_columns[kRouteFix], m_columns[kRouteLat],
                                     m_columns[kRouteLng]);
}

int CGpsTelemetry::IsFixValid(int second) const
{
    return Atoi(m_columns[kFix].At(second));
}
double CGpsTelemetry::GetLatitude(int second) const
{
    return Atof(m_columns[kLat].At(second));
}
double CGpsTelemetry::GetLongitude(int second) const
{
    return Atof(m_columns[kLng].At(second));
}
double CGpsTelemetry::GetSpeed(int second) const
{
    return Atof(m_columns[kSpeed].At(second));
}
double CGpsTelemetry::GetCourse(int second) const
{
    return Atof(m_columns[kCourse].At(second));
}
double CGpsTelemetry::GetAltitude(int second) const
{
    return Atof(m_columns[kAlt].At(second));
}
int CGpsTelemetry::GetAccelX(int sample) const
{
    return Atoi(m_columns[kAccelX].At(sample));
}
int CGpsTelemetry::GetAccelY(int sample) const
{
    return Atoi(m_columns[kAccelY].At(sample));
}
int CGpsTelemetry::GetAccelZ(int sample) const
{
    return Atoi(m_columns[kAccelZ].At(sample));
}

} // namespace telemetry
