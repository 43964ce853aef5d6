// The GPS log reader: turns a clip's ".nmea" log into per-second telemetry
// columns (fix, position, speed, course, altitude), G-sensor columns (five
// samples per second) and a route over the clip and its same-drive neighbours.
//
// All entries are texts, exactly as the map view and the readouts consume them:
// positions "%0.6lf" (e.g. -35.241667), speed and course whole numbers printed
// with "%lf" (18.000000), altitude "%lf", G-sensor "%d", and "0" for no data.
// Columns shorter than the clip are padded with "0" at the front so that the
// log's records line up with the end of the clip.
//
// Not thread-safe; the viewer uses it from the user-interface thread only.
#pragma once

#include "telemetry/NmeaSplitter.h"
#include "telemetry/TextColumn.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telemetry {

// Signed decimal degrees from an NMEA ddmm.mmmm / dddmm.mmmm field; negated
// when `negative` (hemisphere "S" or "W").
double NmeaDegrees(std::string_view field, bool negative);

// Knots to whole km/h, truncated toward zero.
double KnotsToWholeKmh(double knots);

// Time of day in seconds from the first six characters (hhmmss) of an RMC
// time field; characters past the field's end count as '\0', as they would in
// a cleared slot.
int NmeaTimeOfDay(std::string_view field);

struct FirstFix
{
    int time = 0; // seconds of the day
    int date = 0; // ddmmyy as one number, only compared for equality
};

// First RMC with status "A" of a log read line by line; {0, 0} when the file
// is missing or has none.
FirstFix ReadFirstFix(const std::string &path);
// The same over a log's text in memory.
FirstFix FirstFixOfText(std::string_view text);

struct NeighbourPaths
{
    int number = 0;
    std::string previous;
    std::string next;
};

// The logs recorded just before and after: the five characters before the
// first ".nmea" are the clip number, replaced by number -/+ 1 with "%05d".
// Nothing when the path has no ".nmea" with five characters before it.
std::optional<NeighbourPaths> RouteNeighbours(const std::string &path);

// Neighbouring logs count as the same drive when their first fixes are less
// than this many seconds apart (and carry the same date).
constexpr int kRouteWindowSeconds = 500;

// One log's stretch of the route columns, as BuildRoute joined them.
struct RoutePart
{
    int clip = 0;     // -1 the clip before, 0 the clip itself, 1 the clip after
    std::string log;  // the log path (or stand-in path of telemetry inside a clip)
    std::int64_t begin = 0; // entries [begin, end) of the route columns
    std::int64_t end = 0;
};

class CGpsTelemetry
{
public:
    enum Column {
        kFix,
        kLat,
        kLng,
        kSpeed,
        kCourse,
        kAlt,
        kAccelX,
        kAccelY,
        kAccelZ,
        kRouteFix,
        kRouteLat,
        kRouteLng,
        kColumnCount
    };
    // "fix", "lat", "lng", "speed", "course", "alt", "gx", "gy", "gz",
    // "route_fix", "route_lat", "route_lng".
    static const char *ColumnName(Column c);

    // Folder of the route file; without one the route file is not written.
    void SetWorkFolder(std::string folder) { m_workFolder = std::move(folder); }
    const std::string &WorkFolder() const { return m_workFolder; }

    // Reads the log of a clip of `total` seconds. `readable` is 1 when the
    // caller could open the log; with 0 only the per-second and G-sensor
    // columns and the flags are cleared, and the route is left as it was.
    // firstLat / firstLng must be 0.0 on entry and receive the first valid fix.
    // Ends by writing the route file into the work folder.
    void LoadGpsLog(const std::string &path, int readable, int total, double &firstLat, double &firstLng);
    // The per-second and G-sensor columns and the flags from a log's text in
    // memory, exactly as LoadGpsLog fills them from the file; the route and
    // the route file are left as they are (they come from the files).
    void LoadGpsText(std::string_view text, int total, double &firstLat, double &firstLng);
    // Refills the route columns: previous log, this log, next log; each
    // log's stretch is one of RouteParts().
    void BuildRoute(const std::string &path, int total);
    // Appends one log's route entries, padded up to `total`.
    void AppendRouteLog(const std::string &path, int total);
    // The same from a log's text in memory.
    void AppendRouteText(std::string_view text, int total);
    // Writes "data_path.xml" and the tile map's speed route from the route
    // columns; false when there is no work folder or a write failed.
    bool WriteRouteFile() const;

    // Entry lookups; 0 for an index outside the column.
    int IsFixValid(int second) const;
    double GetLatitude(int second) const;
    double GetLongitude(int second) const;
    double GetSpeed(int second) const;
    double GetCourse(int second) const;
    double GetAltitude(int second) const;
    int GetAccelX(int sample) const; // sample = 5 x second
    int GetAccelY(int sample) const;
    int GetAccelZ(int sample) const;

    const TextColumn &GetColumn(Column c) const { return m_columns[c]; }
    // Whole km/h of each route entry ("0" without a fix), beside kRouteFix.
    const TextColumn &RouteSpeeds() const { return m_routeSpeed; }
    const std::vector<RoutePart> &RouteParts() const { return m_routeParts; }

    int m_hasGps = 0;       // the last log read had an RMC sentence
    int m_hasGSensor = 0;   // the last log read had a G-sensor sentence

private:
    class LogRecords;
    class RouteRecords;
    void ClearLogColumns();

    std::array<TextColumn, kColumnCount> m_columns;
    TextColumn m_routeSpeed;
    std::vector<RoutePart> m_routeParts;
    std::string m_workFolder;
};

// The second of the clip whose fix lies nearest a point (a click on the
// route), when it is within maxMetres; nothing otherwise (the point lies on a
// neighbouring clip's part of the route, or the clip has no fix).
std::optional<int> NearestSecond(const CGpsTelemetry &t, double lat, double lng, double maxMetres);

// The route position (of any clip the route joins) nearest a point, when it
// is within maxMetres; the first of equally near ones.
struct RouteHit
{
    int clip = 0;    // as RoutePart::clip; 0 for entries outside every part
    std::string log; // the part's log; empty outside every part
    double lat = 0.0;
    double lng = 0.0;
};
std::optional<RouteHit> NearestRoutePoint(const CGpsTelemetry &t, double lat, double lng, double maxMetres);

} // namespace telemetry
