/*
 * Parses a camera's NMEA log into per-second text columns (fix, position, speed, course, altitude)
 * and five-per-second G-sensor columns, and builds a route that may join the previous and next
 * numbered logs. Logs are read in pieces through ReadLog and split into sentences. LogRecords and
 * RouteRecords gather the fields as strings, then Fill pads each column with leading zeros to the
 * clip's length before appending them. LoadGpsLog clears the log columns, builds the route, walks
 * the current log and then writes the route files; LoadGpsText does only the walk, on text in
 * memory.
 */
#include "telemetry/GpsTelemetry.h"
#include "telemetry/TripSummary.h"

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

// Zeros go in front of the records, so a short log lines up with the clip's end: 55 records for a
// 60-second clip give 5 zeros, then record j at entry j + 5. A longer log gets no zeros, and its
// column runs past `expected`.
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
    // NMEA packs degrees and minutes: "4807.038" / 100 is 48.07038, whole part 48 degrees, and the
    // fraction gives 7.038 minutes, / 60 = 0.1173, so 48.1173.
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

namespace {

// The first-fix walk over a log fed in pieces; stops being fed once found.
class FirstFixFinder
{
public:
    FirstFixFinder()
        : m_splitter(
              [this](const NmeaSentence &s) {
                  // The first RMC sentence with status A gives the time of day from field 1 and
                  // the date from field 9 as a number; later sentences change nothing.
                  if (!m_found && s.IsRmc() && s.Field(2) == "A")
                      m_found = FirstFix{NmeaTimeOfDay(s.Field(1)), Atoi(s.Field(9))};
              },
              IsRmcSentence)
    {
    }
    // False once the fix is found.
    bool Feed(std::string_view piece)
    {
        // The fix is usually in the first lines: feed small slices, stop early.
        for (std::size_t at = 0; at < piece.size() && !m_found; at += 4096)
            m_splitter.Feed(piece.substr(at, 4096));
        // Checking between 4096-byte slices means the rest of a piece is never split once the fix
        // is found; ReadFirstFix passes this false back from its ReadLog callback.
        return !m_found;
    }
    FirstFix Finish()
    {
        // Finish is passed on to the splitter only while no fix is found; with no fix at all the
        // result is a default FirstFix.
        if (!m_found)
            m_splitter.Finish();
        return m_found.value_or(FirstFix{});
    }

private:
    std::optional<FirstFix> m_found;
    NmeaLineSplitter m_splitter;
};

} // namespace

FirstFix ReadFirstFix(const std::string &path)
{
    FirstFixFinder finder;
    ReadLog(path, [&](std::string_view piece) { return finder.Feed(piece); });
    return finder.Finish();
}

FirstFix FirstFixOfText(std::string_view text)
{
    FirstFixFinder finder;
    finder.Feed(text);
    return finder.Finish();
}

std::optional<NeighbourPaths> RouteNeighbours(const std::string &path)
{
    // The five characters before the first ".nmea" are the clip number: "clip_00042.nmea" gives
    // 42, previous "clip_00041.nmea" and next "clip_00043.nmea". Fewer than five characters before
    // it means no neighbours.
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
    // A column outside the table gives an empty name.
    return c >= 0 && c < kColumnCount ? names[c] : "";
}

// The current log's walk: the sentences as column entries, then the columns
// filled for a clip of `total` seconds.
class CGpsTelemetry::LogRecords
{
public:
    LogRecords(double &firstLat, double &firstLng)
        : m_firstLat(firstLat), m_firstLng(firstLng), m_splitter([this](const NmeaSentence &s) { Add(s); })
    {
    }
    void Feed(std::string_view piece) { m_splitter.Feed(piece); }

    void FillInto(CGpsTelemetry &t, int total)
    {
        m_splitter.Finish();
        const std::int64_t seconds = total;
        auto &columns = t.m_columns;
        // The GPS columns are filled only when the log held an RMC sentence, fixed or not;
        // otherwise they stay empty and m_hasGps stays 0.
        if (!m_fix.empty()) {
            t.m_hasGps = 1;
            Fill(columns[kFix], seconds, m_fix);
            Fill(columns[kLat], seconds, m_lat);
            Fill(columns[kLng], seconds, m_lng);
            Fill(columns[kSpeed], seconds, m_speed);
            Fill(columns[kCourse], seconds, m_course);
        }
        if (!m_alt.empty())
            Fill(columns[kAlt], seconds, m_alt);
        if (!m_gx.empty()) {
            t.m_hasGSensor = 1;
            // G-sensor samples come five a second, so they are padded to 5 * seconds.
            Fill(columns[kAccelX], 5 * seconds, m_gx);
            Fill(columns[kAccelY], 5 * seconds, m_gy);
            Fill(columns[kAccelZ], 5 * seconds, m_gz);
        }
    }

private:
    void Add(const NmeaSentence &s)
    {
        const std::string zero = "0";
        // A void RMC still adds "0" to each of the five columns, which keeps them one entry per
        // RMC sentence.
        if (s.IsRmc()) {
            if (s.Field(2) == "A") {
                const double la = NmeaDegrees(s.Field(3), s.Field(4) == "S");
                const double lo = NmeaDegrees(s.Field(5), s.Field(6) == "W");
                m_fix.push_back("1");
                m_lat.push_back(FormatFixed6(la));
                m_lng.push_back(FormatFixed6(lo));
                // Only a coordinate still at 0.0 is set, so the first fixed position wins; a value
                // the caller passes in as nonzero is kept.
                if (m_firstLat == 0.0)
                    m_firstLat = la;
                if (m_firstLng == 0.0)
                    m_firstLng = lo;
                m_speed.push_back(FormatFixed6(KnotsToWholeKmh(Atof(s.Field(7)))));
                m_course.push_back(FormatFixed6(TruncWhole(Atof(s.Field(8)))));
            } else {
                m_fix.push_back(zero);
                m_lat.push_back(zero);
                m_lng.push_back(zero);
                m_speed.push_back(zero);
                m_course.push_back(zero);
            }
        }
        // Altitude comes from GGA field 9; G-sensor sentences give fields 1 to 3 as whole numbers.
        if (s.IsGga())
            m_alt.push_back(FormatFixed6(Atof(s.Field(9))));
        if (s.IsGSensor()) {
            m_gx.push_back(FormatInt(Atoi(s.Field(1))));
            m_gy.push_back(FormatInt(Atoi(s.Field(2))));
            m_gz.push_back(FormatInt(Atoi(s.Field(3))));
        }
    }

    double &m_firstLat;
    double &m_firstLng;
    std::vector<std::string> m_fix, m_lat, m_lng, m_speed, m_course, m_alt, m_gx, m_gy, m_gz;
    NmeaBufferSplitter m_splitter;
};

void CGpsTelemetry::ClearLogColumns()
{
    // The route columns and m_routeSpeed are left alone here; BuildRoute clears them.
    for (Column c : {kFix, kLat, kLng, kAlt, kSpeed, kCourse, kAccelX, kAccelY, kAccelZ})
        m_columns[c].Clear();
    m_hasGps = 0;
    m_hasGSensor = 0;
}

void CGpsTelemetry::LoadGpsLog(const std::string &path, int readable, int total, double &firstLat,
                               double &firstLng)
{
    ClearLogColumns();
    // An unreadable log leaves the log columns empty, and a route from an earlier load stays in
    // place.
    if (!readable)
        return;

    // The route is built first, from this log's and its neighbours' first fixes, and is written
    // out after the walk.
    BuildRoute(path, total);

    LogRecords records(firstLat, firstLng);
    ReadLog(path, [&](std::string_view piece) {
        records.Feed(piece);
        return true;
    });
    records.FillInto(*this, total);

    WriteRouteFile();
}

void CGpsTelemetry::LoadGpsText(std::string_view text, int total, double &firstLat, double &firstLng)
{
    ClearLogColumns();
    LogRecords records(firstLat, firstLng);
    records.Feed(text);
    records.FillInto(*this, total);
}

void CGpsTelemetry::BuildRoute(const std::string &path, int total)
{
    m_columns[kRouteFix].Clear();
    m_columns[kRouteLat].Clear();
    m_columns[kRouteLng].Clear();
    m_routeSpeed.Clear();
    m_routeParts.clear();

    // Each appended log records the range [begin, end) of route entries it filled, so an entry can
    // be traced to its clip (-1, 0 or 1) and its log.
    const auto append = [&](int clip, const std::string &log) {
        const std::int64_t begin = m_columns[kRouteFix].Size();
        AppendRouteLog(log, total);
        m_routeParts.push_back({clip, log, begin, m_columns[kRouteFix].Size()});
    };
    const FirstFix current = ReadFirstFix(path);
    const std::optional<NeighbourPaths> near = RouteNeighbours(path);

    // A neighbour joins only if its first fix is within kRouteWindowSeconds of this log's, on the
    // same date, and its file exists; previous, current and next are appended in that order.
    if (near) {
        const FirstFix prev = ReadFirstFix(near->previous);
        if (std::abs(current.time - prev.time) < kRouteWindowSeconds && prev.date == current.date &&
            LogExists(near->previous))
            append(-1, near->previous);
    }
    if (LogExists(path))
        append(0, path);
    if (near) {
        const FirstFix next = ReadFirstFix(near->next);
        if (std::abs(next.time - current.time) < kRouteWindowSeconds && next.date == current.date &&
            LogExists(near->next))
            append(1, near->next);
    }
}

// One log's route entries, as AppendRouteLog describes them.
class CGpsTelemetry::RouteRecords
{
public:
    RouteRecords()
        : m_splitter(
              [this](const NmeaSentence &s) {
                  if (!s.IsRmc())
                      return;
                  if (s.Field(2) == "A") {
                      m_fix.push_back("1");
                      m_lat.push_back(FormatFixed6(NmeaDegrees(s.Field(3), s.Field(4) == "S")));
                      m_lng.push_back(FormatFixed6(NmeaDegrees(s.Field(5), s.Field(6) == "W")));
                      m_speed.push_back(FormatFixed6(KnotsToWholeKmh(Atof(s.Field(7)))));
                  } else {
                      m_fix.push_back("0");
                      m_lat.push_back("0");
                      m_lng.push_back("0");
                      m_speed.push_back("0");
                  }
              },
              IsRmcSentence)
    {
    }
    void Feed(std::string_view piece) { m_splitter.Feed(piece); }
    void AppendTo(CGpsTelemetry &t, int total)
    {
        m_splitter.Finish();
        // Each log is padded to `total` entries on its own, so every route part is at least that
        // long, with its records at the part's end.
        Fill(t.m_columns[kRouteFix], total, m_fix);
        Fill(t.m_columns[kRouteLat], total, m_lat);
        Fill(t.m_columns[kRouteLng], total, m_lng);
        Fill(t.m_routeSpeed, total, m_speed);
    }

private:
    std::vector<std::string> m_fix, m_lat, m_lng, m_speed;
    NmeaLineSplitter m_splitter;
};

void CGpsTelemetry::AppendRouteLog(const std::string &path, int total)
{
    RouteRecords records;
    ReadLog(path, [&](std::string_view piece) {
        records.Feed(piece);
        return true;
    });
    records.AppendTo(*this, total);
}

void CGpsTelemetry::AppendRouteText(std::string_view text, int total)
{
    RouteRecords records;
    records.Feed(text);
    records.AppendTo(*this, total);
}

bool CGpsTelemetry::WriteRouteFile() const
{
    if (m_workFolder.empty())
        return false;
    // Both files are written before the results are combined, so a failed first write does not
    // stop the second.
    const bool plain = telemetry::WriteRouteFile(m_workFolder, m_columns[kRouteFix], m_columns[kRouteLat],
                                                 m_columns[kRouteLng]);
    const bool speeds = WriteSpeedRouteFile(m_workFolder, m_columns[kRouteFix], m_columns[kRouteLat],
                                            m_columns[kRouteLng], m_routeSpeed);
    return plain && speeds;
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

std::optional<int> NearestSecond(const CGpsTelemetry &t, double lat, double lng, double maxMetres)
{
    const TextColumn &fix = t.GetColumn(CGpsTelemetry::kFix);
    const TextColumn &lats = t.GetColumn(CGpsTelemetry::kLat);
    const TextColumn &lngs = t.GetColumn(CGpsTelemetry::kLng);
    std::optional<int> best;
    // Starting just above maxMetres lets a second at exactly that distance qualify.
    double bestMetres = maxMetres + 1e-9;
    // The first of equally near seconds: where a stopped car arrived.
    for (std::int64_t i = 0; i < fix.Size() && i < lats.Size() && i < lngs.Size(); ++i) {
        if (fix.At(i) != "1")
            continue;
        const double metres = HaversineMeters(lat, lng, Atof(lats.At(i)), Atof(lngs.At(i)));
        if (metres < bestMetres) {
            bestMetres = metres;
            best = static_cast<int>(i);
        }
    }
    return best;
}

std::optional<RouteHit> NearestRoutePoint(const CGpsTelemetry &t, double lat, double lng, double maxMetres)
{
    const TextColumn &fix = t.GetColumn(CGpsTelemetry::kRouteFix);
    const TextColumn &lats = t.GetColumn(CGpsTelemetry::kRouteLat);
    const TextColumn &lngs = t.GetColumn(CGpsTelemetry::kRouteLng);
    std::optional<RouteHit> best;
    double bestMetres = maxMetres + 1e-9;
    // Padding entries are "0" and never qualify, so only appended entries are looked at.
    fix.ForEachAppended([&](std::int64_t i, std::string_view f) {
        if (f != "1")
            return;
        const double la = Atof(lats.At(i)), lo = Atof(lngs.At(i));
        // A fixed entry at 0.0 latitude or longitude is skipped as well.
        if (la == 0.0 || lo == 0.0)
            return;
        const double metres = HaversineMeters(lat, lng, la, lo);
        if (metres >= bestMetres)
            return;
        bestMetres = metres;
        RouteHit hit{0, {}, la, lo};
        // The part whose range holds the entry names the clip and log; if no part holds it, the
        // hit keeps clip 0 and an empty log.
        for (const RoutePart &part : t.RouteParts())
            if (i >= part.begin && i < part.end) {
                hit.clip = part.clip;
                hit.log = part.log;
            }
        best = std::move(hit);
    });
    return best;
}

} // namespace telemetry
