/*
 * Reads a clip's GPS log into timed track points and G-sensor samples, groups logs into drives,
 * and writes the collected tracks as GPX, KML or CSV text. CollectTracks turns requested paths
 * into ExportTracks through LogPathOf, DriveLogs and ReadClipTrack. ParseClipTrack lines each
 * log's records up with the end of its clip. MissingExportContent tells whether a format has
 * anything to show, FormatTracks builds the document and WriteTrackFile stores it. Numbers are
 * written with to_chars, so the process locale never changes the output.
 */
#include "telemetry/TrackExport.h"

#include "library/ClipNaming.h"
#include "library/DriveGroups.h"
#include "platform/SafeFile.h"
#include "platform/XmlText.h"
#include "telemetry/ClipLength.h"
#include "telemetry/FileRead.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/LogSource.h"
#include "telemetry/NmeaSplitter.h"
#include "telemetry/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telemetry {

namespace {

bool ReadWhole(const std::string &path, std::string &out)
{
    // Collects the log into out piece by piece; the result is ReadLog's own.
    return ReadLog(path, [&](std::string_view piece) {
        out.append(piece);
        return true;
    });
}

bool IsRegularFile(const std::string &path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts; a missing path or any other
    // kind of entry gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Value of `count` decimal digits at `at`, or -1.
int Digits(std::string_view text, std::size_t at, std::size_t count)
{
    // The length check comes first, so a field that is too short returns -1 instead of reading
    // past its end.
    if (at + count > text.size())
        return -1;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// Days from 1970-01-01 to a proleptic Gregorian date, with years counted from March so that leap
// days fall at the end of a year. Example: 1970-03-01 has era 4, yoe 370, doy 0 and doe 135139,
// giving 584388 + 135139 - 719468 = 59.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2;
    // Floor division for years below 0, so every era spans exactly 400 years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: day 59 gives 1970-03-01. The same floor division handles days before
// 1970.
void CivilFromDays(std::int64_t z, int &y, int &m, int &d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(era * 400 + yoe + (m <= 2));
}

int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule. m must be 1 to 12, which NmeaUtcMillis checks before calling.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Fixed-point text in the C locale whatever the process locale is.
std::string Fixed(double value, int decimals)
{
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return "0";
    std::string s(buf, res.ptr);
    // A value that rounds to zero, such as -0.0001 at 2 decimals giving "-0.00", loses its sign.
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-')
        s.erase(0, 1); // no "-0.000"
    return s;
}

// Control characters have no place in XML 1.0: shown as '?'.
std::string XmlEscape(std::string_view text)
{
    return platform::XmlEscape(text, '?');
}

// A text cell. One that a spreadsheet would take for a formula (starting
// with "=", "+", "-", "@", a tab or CR) gets a leading apostrophe, which
// spreadsheets read as "this is text", and quotes, as quoting alone does not
// stop them.
std::string CsvTextField(std::string_view text)
{
    // Example: "-5" becomes "'-5" inside quotes, while "a,b" is only quoted; any '"' inside is
    // doubled.
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = formula ? "\"'" : "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string BaseName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only a name ending in exactly ".nmea" loses the suffix; "a.nmea.bak" stays whole, and the
    // match is case-sensitive.
    const std::size_t ext = name.rfind(".nmea");
    if (ext != std::string::npos && ext + 5 == name.size())
        name.erase(ext);
    return name;
}

} // namespace

std::optional<std::int64_t> NmeaUtcMillis(std::string_view timeField, std::string_view dateField)
{
    // Time is hhmmss[.fff] and date is ddmmyy, as RMC carries them. Any field that is too short or
    // holds a non-digit gives -1 and so nullopt.
    const int hh = Digits(timeField, 0, 2), mm = Digits(timeField, 2, 2), ss = Digits(timeField, 4, 2);
    const int dd = Digits(dateField, 0, 2), mo = Digits(dateField, 2, 2), yy = Digits(dateField, 4, 2);
    if (hh < 0 || mm < 0 || ss < 0 || dd < 0 || mo < 0 || yy < 0 || hh > 23 || mm > 59 || ss > 59)
        return std::nullopt;
    // Two-digit years 80 to 99 are read as 19xx, and 00 to 79 as 20xx.
    const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
    if (mo < 1 || mo > 12 || dd < 1 || dd > DaysInMonth(year, mo))
        return std::nullopt;
    int millis = 0;
    // Up to three fraction digits are read, at weights 100, 10 and 1: "123519.25" gives 250 ms,
    // and any further digits are ignored.
    if (timeField.size() > 6 && timeField[6] == '.') {
        int scale = 100;
        for (std::size_t i = 7; i < timeField.size() && scale > 0; ++i, scale /= 10) {
            if (timeField[i] < '0' || timeField[i] > '9')
                break;
            millis += (timeField[i] - '0') * scale;
        }
    }
    const std::int64_t seconds = DaysFromCivil(year, mo, dd) * 86400 + hh * 3600 + mm * 60 + ss;
    return seconds * 1000 + millis;
}

std::string FormatUtc(std::int64_t utcMillis)
{
    // Floor division keeps the milliseconds and the second of the day in range before 1970. For
    // example, -1 ms gives second -1, millis 999, day -1 and second of day 86399, that is
    // 1969-12-31T23:59:59.999Z.
    const std::int64_t seconds = utcMillis >= 0 ? utcMillis / 1000 : (utcMillis - 999) / 1000;
    const int millis = static_cast<int>(utcMillis - seconds * 1000);
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int ofDay = static_cast<int>(seconds - days * 86400);
    int y, m, d;
    CivilFromDays(days, y, m, d);
    char buf[48];
    // Milliseconds are written only when they are non-zero, so whole-second times end in ":SSZ".
    if (millis)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, m, d, ofDay / 3600,
                      ofDay / 60 % 60, ofDay % 60, millis);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, m, d, ofDay / 3600, ofDay / 60 % 60,
                      ofDay % 60);
    return buf;
}

ClipTrack ReadClipTrack(const std::string &logPath, int clipSeconds)
{
    std::string text;
    // A path that is neither a regular file nor an embedded log, or whose read fails, gives a
    // track with only its path and name and without the readable mark that ParseClipTrack sets;
    // CollectTracks reports such a track.
    if (!(IsRegularFile(logPath) || EmbeddedLogAvailable(logPath)) || !ReadWhole(logPath, text)) {
        ClipTrack track;
        track.logPath = logPath;
        track.name = BaseName(logPath);
        return track;
    }
    return ParseClipTrack(logPath, text, clipSeconds);
}

ClipTrack ParseClipTrack(const std::string &logPath, std::string_view text, int clipSeconds)
{
    ClipTrack track;
    track.logPath = logPath;
    track.name = BaseName(logPath);
    track.readable = true;

    struct Gga
    {
        std::string time;
        bool valid;
        double altitude;
    };
    std::vector<TrackPoint> points;
    std::vector<std::string> pointTimes;
    std::vector<Gga> ggas;
    std::vector<GSensorSample> samples;
    // One pass over the sentences. Each RMC gives a point (field 1 time, 2 status, 3 to 6
    // position, 7 knots, 8 course, 9 date). Each GGA gives an altitude candidate keyed by its
    // hhmmss. Each G-sensor sentence gives a sample of three axis values.
    NmeaBufferSplitter splitter([&](const NmeaSentence &s) {
        if (s.IsRmc()) {
            TrackPoint p;
            // Only status "A" fills in position, speed and course. Other points keep their
            // defaults, but they still count toward the clip's seconds.
            p.fix = s.Field(2) == "A";
            if (p.fix) {
                p.latitude = NmeaDegrees(s.Field(3), s.Field(4) == "S");
                p.longitude = NmeaDegrees(s.Field(5), s.Field(6) == "W");
                // Knots to km/h: 10 knots gives 18.52 km/h.
                p.speedKmh = Atof(s.Field(7)) * 1.852;
                p.course = Atof(s.Field(8));
            }
            p.utcMillis = NmeaUtcMillis(s.Field(1), s.Field(9));
            points.push_back(p);
            // The hhmmss part is the key that pairs this point with its GGA below.
            pointTimes.emplace_back(s.Field(1).substr(0, 6));
        }
        if (s.IsGga()) {
            // Quality 0 means no position, and no altitude either.
            const bool valid = !s.Field(9).empty() && !s.Field(6).empty() && s.Field(6) != "0";
            ggas.push_back({std::string(s.Field(1).substr(0, 6)), valid, Atof(s.Field(9))});
        }
        if (s.IsGSensor())
            samples.push_back({0, Atoi(s.Field(1)), Atoi(s.Field(2)), Atoi(s.Field(3))});
    });
    splitter.Feed(text);
    splitter.Finish();

    // Altitude from the GGA of the same time; by order when the log's GGAs
    // carry no times but pair up one to one.
    std::map<std::string, const Gga *> ggaByTime;
    // emplace keeps the first GGA of a repeated time. GGAs without a six-character time stay out
    // of the map.
    for (const Gga &g : ggas)
        if (g.time.size() == 6)
            ggaByTime.emplace(g.time, &g);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Gga *g = nullptr;
        if (auto it = ggaByTime.find(pointTimes[i]); it != ggaByTime.end())
            g = it->second;
        else if (ggaByTime.empty() && ggas.size() == points.size())
            g = &ggas[i];
        if (g && g->valid) {
            points[i].hasAltitude = true;
            points[i].altitude = g->altitude;
        }
    }

    // The log's own length is one second per RMC or five G-sensor samples per second rounded up
    // (11 samples give 3 s), whichever is more.
    const std::int64_t ownSeconds =
        std::max<std::int64_t>(static_cast<std::int64_t>(points.size()),
                               (static_cast<std::int64_t>(samples.size()) + 4) / 5);
    const std::int64_t total = std::max<std::int64_t>(clipSeconds, ownSeconds);
    // Clamped because the counts and the total are int64 here while seconds is an int.
    track.seconds = static_cast<int>(std::min<std::int64_t>(total, 0x7fffffff));
    // Records are aligned to the end of the clip: a 60 s clip with 58 RMCs puts the first point at
    // second 2 and the last at 59. A log longer than the clip raises total instead, so firstSecond
    // is never negative.
    const std::int64_t firstSecond = total - static_cast<std::int64_t>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i].second = static_cast<int>(firstSecond + static_cast<std::int64_t>(i));
    // The same end alignment at five samples a second: a total of 60 with 290 samples puts the
    // first sample at index 10, which is 2.0 s.
    const std::int64_t firstSample = 5 * total - static_cast<std::int64_t>(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i].sample = firstSample + static_cast<std::int64_t>(i);
    track.points = std::move(points);
    track.gsensor = std::move(samples);
    return track;
}

std::string LogPathOf(const std::string &path)
{
    // Paths ending in ".nmea" are taken as logs. Anything else goes to GpsLogPathFor, and
    // CollectTracks reports an empty result as not a clip or log name.
    if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".nmea") == 0)
        return path;
    return library::GpsLogPathFor(path);
}

namespace {

// Seconds a log covers, as ReadClipTrack counts them: one RMC a second, five
// G-sensor samples a second.
std::int64_t LogSeconds(const std::string &path)
{
    // Counts the way ParseClipTrack does, streaming pieces through the line splitter instead of
    // holding the whole log.
    std::int64_t rmc = 0, samples = 0;
    NmeaLineSplitter splitter([&](const NmeaSentence &s) {
        if (s.IsRmc())
            ++rmc;
        else if (s.IsGSensor())
            ++samples;
    });
    ReadLog(path, [&](std::string_view piece) {
        splitter.Feed(piece);
        return true;
    });
    splitter.Finish();
    return std::max(rmc, (samples + 4) / 5);
}

// The drive of a log whose name carries its recording time: its timed
// neighbours in the folder, joined while the gaps between them stay small.
std::optional<std::vector<std::string>> DriveLogsByNameTime(const std::string &logPath)
{
    // A name without a date and time returns nullopt, which sends DriveLogs to its search by first
    // fixes.
    if (!library::NameTime(library::FileNameOf(logPath)))
        return std::nullopt;
    const std::vector<library::TimedFile> logs = library::TimedSiblings(logPath, [](std::string_view name) {
        return name.size() > 5 && name.substr(name.size() - 5) == ".nmea";
    });
    const auto it = std::find_if(logs.begin(), logs.end(),
                                 [&](const library::TimedFile &f) { return f.path == logPath; });
    // The log must be among its own timed siblings, or its place in the folder is unknown.
    if (it == logs.end())
        return std::nullopt;
    // DriveAround gets this log's index and a length for each sibling, read from the logs
    // themselves. first..last is an inclusive range of siblings.
    const auto [first, last] = library::DriveAround(logs, static_cast<std::size_t>(it - logs.begin()),
                                                    [&](std::size_t i) { return LogSeconds(logs[i].path); });
    std::vector<std::string> drive;
    for (std::size_t i = first; i <= last; ++i)
        drive.push_back(logs[i].path);
    return drive;
}

} // namespace

std::vector<std::string> DriveLogs(const std::string &logPath)
{
    // Names with a date and time: the gaps between recordings tell the drives.
    if (std::optional<std::vector<std::string>> byTime = DriveLogsByNameTime(logPath))
        return *byTime;
    std::vector<std::string> before, after;
    // Fallback: walk to the previous and next neighbours one at a time, comparing each with the
    // last log joined, not with the starting log.
    const FirstFix start = ReadFirstFix(logPath);
    // Date 0 means no valid fix: such a log cannot be placed in a drive.
    auto sameDrive = [](const FirstFix &a, const FirstFix &b) {
        return a.date != 0 && a.date == b.date && std::abs(a.time - b.time) < kRouteWindowSeconds;
    };
    // seen ends a direction if the neighbours lead back to a log already taken, so neither loop
    // can cycle.
    std::set<std::string> seen{logPath};
    for (int dir : {-1, 1}) {
        std::string path = logPath;
        FirstFix fix = start;
        for (;;) {
            const std::optional<NeighbourPaths> near = RouteNeighbours(path);
            if (!near)
                break;
            const std::string &other = dir < 0 ? near->previous : near->next;
            // A neighbour that is neither a regular file nor an embedded log also ends that
            // direction.
            if (seen.count(other) || !(IsRegularFile(other) || EmbeddedLogAvailable(other)))
                break;
            const FirstFix otherFix = ReadFirstFix(other);
            if (!sameDrive(fix, otherFix))
                break;
            seen.insert(other);
            (dir < 0 ? before : after).push_back(other);
            path = other;
            fix = otherFix;
        }
    }
    // The earlier logs were collected walking backwards, so they are reversed to put the drive in
    // order.
    std::vector<std::string> logs(before.rbegin(), before.rend());
    logs.push_back(logPath);
    logs.insert(logs.end(), after.begin(), after.end());
    return logs;
}

std::string FormatGpx(const std::vector<ExportTrack> &tracks)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"trivex-export\"\n"
                      "     xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
                      "     xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\"\n"
                      "     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                      "     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                      "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";
    // Each track becomes one trk and each clip one trkseg, so clips are not joined into one line.
    // Points without a fix are skipped, but a clip with no fix still writes an empty trkseg.
    for (const ExportTrack &t : tracks) {
        out += "  <trk>\n    <name>" + XmlEscape(t.name) + "</name>\n";
        for (const ClipTrack &clip : t.clips) {
            out += "    <trkseg>\n";
            for (const TrackPoint &p : clip.points) {
                if (!p.fix)
                    continue;
                out += "      <trkpt lat=\"" + Fixed(p.latitude, 7) + "\" lon=\"" + Fixed(p.longitude, 7) + "\">";
                if (p.hasAltitude)
                    out += "<ele>" + Fixed(p.altitude, 2) + "</ele>";
                // Tests whether the optional holds a time, not whether it is non-zero.
                if (p.utcMillis)
                    out += "<time>" + FormatUtc(*p.utcMillis) + "</time>";
                // gpxtpx:speed is in metres per second: 36 km/h gives 10.000.
                out += "<extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>" + Fixed(p.speedKmh / 3.6, 3) +
                       "</gpxtpx:speed><gpxtpx:course>" + Fixed(p.course, 2) +
                       "</gpxtpx:course></gpxtpx:TrackPointExtension></extensions></trkpt>\n";
            }
            out += "    </trkseg>\n";
        }
        out += "  </trk>\n";
    }
    out += "</gpx>\n";
    return out;
}

std::string FormatKml(const std::vector<ExportTrack> &tracks)
{
    // KML order is longitude, latitude, then altitude when it is known; gx:coord separates with
    // spaces and coordinates separates with commas.
    auto coordinates = [](const TrackPoint &p, char separator) {
        std::string c = Fixed(p.longitude, 7);
        c += separator;
        c += Fixed(p.latitude, 7);
        if (p.hasAltitude) {
            c += separator;
            c += Fixed(p.altitude, 2);
        }
        return c;
    };
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
        "<Document>\n"
        "  <name>trivex-export</name>\n"
        "  <Style id=\"track\"><LineStyle><color>ffff3300</color><width>3</width></LineStyle></Style>\n";
    for (const ExportTrack &t : tracks) {
        std::vector<const TrackPoint *> fixes;
        for (const ClipTrack &clip : t.clips)
            for (const TrackPoint &p : clip.points)
                if (p.fix)
                    fixes.push_back(&p);
        // gx:Track is used only when every fix has a time, because its when and gx:coord lists
        // pair up by position; otherwise the fixes go into a plain LineString.
        const bool timed =
            std::all_of(fixes.begin(), fixes.end(), [](const TrackPoint *p) { return p->utcMillis; });
        out += "  <Folder>\n    <name>" + XmlEscape(t.name) + "</name>\n";
        // A line needs two fixes; a single one is the clip's start point below.
        if (fixes.size() > 1) {
            out += "    <Placemark>\n      <name>" + XmlEscape(t.name) +
                   "</name>\n      <styleUrl>#track</styleUrl>\n";
            if (timed) {
                // Each position with its time, as in GPX.
                out += "      <gx:Track>\n";
                for (const TrackPoint *p : fixes)
                    out += "        <when>" + FormatUtc(*p->utcMillis) + "</when>\n";
                for (const TrackPoint *p : fixes)
                    out += "        <gx:coord>" + coordinates(*p, ' ') + "</gx:coord>\n";
                out += "      </gx:Track>\n";
            } else {
                out += "      <LineString>\n        <tessellate>1</tessellate>\n        <coordinates>\n";
                for (const TrackPoint *p : fixes)
                    out += "          " + coordinates(*p, ',') + "\n";
                out += "        </coordinates>\n      </LineString>\n";
            }
            out += "    </Placemark>\n";
        }
        // Each clip also gets a point at its first fix, carrying that fix's time when it has one;
        // a clip without any fix gets no point.
        for (const ClipTrack &clip : t.clips) {
            const auto first = std::find_if(clip.points.begin(), clip.points.end(),
                                            [](const TrackPoint &p) { return p.fix; });
            if (first == clip.points.end())
                continue;
            out += "    <Placemark>\n      <name>" + XmlEscape(clip.name) + "</name>\n";
            if (first->utcMillis)
                out += "      <TimeStamp><when>" + FormatUtc(*first->utcMillis) + "</when></TimeStamp>\n";
            out += "      <Point><coordinates>" + coordinates(*first, ',') +
                   "</coordinates></Point>\n    </Placemark>\n";
        }
        out += "  </Folder>\n";
    }
    out += "</Document>\n</kml>\n";
    return out;
}

std::string FormatCsv(const std::vector<ExportTrack> &tracks)
{
    // Thirteen columns. gps rows leave the three G-sensor columns empty; gsensor rows leave utc
    // and the six columns from fix to altitude empty.
    std::string out = "clip,kind,utc,offset_s,fix,latitude,longitude,speed_kmh,course_deg,altitude_m,gx_mg,gy_mg,"
                      "gz_mg\n";
    for (const ExportTrack &t : tracks) {
        for (const ClipTrack &clip : t.clips) {
            const std::string name = CsvTextField(clip.name);
            std::size_t g = 0;
            // g carries over between calls, so each sample is written once. Samples below 5 × a
            // point's second come before that point's row, and the rest follow after the clip's
            // last point.
            auto samplesUpTo = [&](std::int64_t endSample) {
                for (; g < clip.gsensor.size() && clip.gsensor[g].sample < endSample; ++g) {
                    const GSensorSample &s = clip.gsensor[g];
                    // Offset in seconds from the sample index: sample 12 gives 2.4.
                    out += name + ",gsensor,," + Fixed(static_cast<double>(s.sample) / 5.0, 1) + ",,,,,,," +
                           FormatInt(s.x) + "," + FormatInt(s.y) + "," + FormatInt(s.z) + "\n";
                }
            };
            for (const TrackPoint &p : clip.points) {
                samplesUpTo(5 * static_cast<std::int64_t>(p.second));
                out += name + ",gps," + (p.utcMillis ? FormatUtc(*p.utcMillis) : std::string()) + "," +
                       FormatInt(p.second) + "," + (p.fix ? "1" : "0") + ",";
                if (p.fix)
                    out += Fixed(p.latitude, 7) + "," + Fixed(p.longitude, 7) + "," + Fixed(p.speedKmh, 2) + "," +
                           Fixed(p.course, 2) + ",";
                else
                    out += ",,,,";
                out += (p.hasAltitude ? Fixed(p.altitude, 2) : std::string()) + ",,,\n";
            }
            samplesUpTo(INT64_MAX);
        }
    }
    return out;
}

std::optional<TrackFormat> TrackFormatNamed(std::string_view name)
{
    std::string lower(name);
    // Case-insensitive: "GPX", "Gpx" and "gpx" all match.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "gpx")
        return TrackFormat::Gpx;
    if (lower == "kml")
        return TrackFormat::Kml;
    if (lower == "csv")
        return TrackFormat::Csv;
    return std::nullopt;
}

std::optional<TrackFormat> TrackFormatOfPath(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "out.d/track" has no format.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    return TrackFormatNamed(path.substr(dot + 1));
}

const char *TrackFormatExtension(TrackFormat format)
{
    switch (format) {
    case TrackFormat::Kml: return ".kml";
    case TrackFormat::Csv: return ".csv";
    case TrackFormat::Gpx: break;
    }
    // Gpx, and any value that matches no case, falls through to GPX, as in FormatTracks.
    return ".gpx";
}

std::string FormatTracks(TrackFormat format, const std::vector<ExportTrack> &tracks)
{
    switch (format) {
    case TrackFormat::Kml: return FormatKml(tracks);
    case TrackFormat::Csv: return FormatCsv(tracks);
    case TrackFormat::Gpx: break;
    }
    return FormatGpx(tracks);
}

std::vector<ExportTrack> CollectTracks(const std::vector<std::string> &paths, bool drive,
                                       std::vector<std::string> *problems)
{
    // problems may be null, in which case the texts are dropped.
    const auto problem = [problems](std::string text) {
        if (problems)
            problems->push_back(std::move(text));
    };
    std::vector<ExportTrack> tracks;
    std::set<std::string> exported;
    for (const std::string &path : paths) {
        const std::string log = LogPathOf(path);
        if (log.empty()) {
            problem(path + ": not a clip or GPS log name");
            continue;
        }
        // exported holds every log already taken, so a log that is requested twice or reached
        // through two drives appears only in the first track.
        if (exported.count(log))
            continue;
        ExportTrack track;
        for (const std::string &l : drive ? DriveLogs(log) : std::vector<std::string>{log}) {
            if (!exported.insert(l).second)
                continue;
            // Lined up with its clip as the viewer lines it up while playing.
            std::string clipPath = ClipOfLog(l);
            // When no clip is found for the log, the clip path the user gave for it is used, so
            // that clip's length still aligns the records.
            if (clipPath.empty() && l == log && l != path)
                clipPath = path;
            // Without a clip the length is 0, and ParseClipTrack falls back to the log's own
            // length.
            ClipTrack clip = ReadClipTrack(l, clipPath.empty() ? 0 : ClipLengthSeconds(clipPath));
            if (!clip.readable) {
                problem("cannot read " + l);
                continue;
            }
            track.clips.push_back(std::move(clip));
        }
        if (track.clips.empty())
            continue;
        // Named after the first clip, or "first - last" when a drive holds more than one clip.
        track.name = track.clips.front().name;
        if (track.clips.size() > 1)
            track.name += " - " + track.clips.back().name;
        tracks.push_back(std::move(track));
    }
    return tracks;
}

std::string MissingExportContent(TrackFormat format, const std::vector<ExportTrack> &tracks)
{
    bool fix = false, record = false;
    for (const ExportTrack &t : tracks)
        for (const ClipTrack &clip : t.clips) {
            record = record || !clip.points.empty() || !clip.gsensor.empty();
            fix = fix || std::any_of(clip.points.begin(), clip.points.end(),
                                     [](const TrackPoint &p) { return p.fix; });
        }
    // An empty result means there is something to write: CSV needs any record, while GPX and KML
    // need at least one fix.
    if (format == TrackFormat::Csv)
        return record ? std::string() : "no GPS or G-sensor record";
    return fix ? std::string() : "no GPS fix";
}

bool WriteTrackFile(const std::string &path, const std::string &document, std::string *error)
{
    // Cleared first, so that a stale errno is not reported when the write fails without setting
    // it.
    errno = 0;
    if (platform::WriteUserFileAtomic(path, document))
        return true;
    if (error)
        *error = errno ? std::strerror(errno) : "cannot write the file";
    return false;
}

} // namespace telemetry
