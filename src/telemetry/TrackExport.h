// Track export: a clip's GPS log, or the logs of a whole drive, as GPX 1.1,
// KML 2.2 or CSV.
//
// Unlike the viewer's columns, which keep only what playback needs, a track
// keeps every record's own UTC time and date, the speed and course as logged
// (not truncated) and the altitude of the GGA sentence of the same second.
// Logs are walked as the viewer walks the current clip's log, so the records
// and the G-sensor samples line up with the clip's seconds the same way: a
// log shorter than its clip fills the clip's last seconds.
//
// Plain functions; no state, no threads. The viewer's export command and the
// trivex-export tool both go through CollectTracks, FormatTracks and
// WriteTrackFile.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace telemetry {

// One RMC record (one second of the clip).
struct TrackPoint
{
    int second = 0;          // second of the clip it belongs to
    bool fix = false;        // status "A"
    double latitude = 0.0;   // signed decimal degrees, only with a fix
    double longitude = 0.0;
    double speedKmh = 0.0;   // knots x 1.852, only with a fix
    double course = 0.0;     // degrees, only with a fix
    bool hasAltitude = false; // a GGA of the same time with a position quality
    double altitude = 0.0;   // metres
    // UTC time of the record in milliseconds since 1970, from its own time
    // and date fields; nothing when either is missing or not a real time.
    std::optional<std::int64_t> utcMillis;
};

// One G-sensor sample: `sample` counts fifths of a second from the clip start.
struct GSensorSample
{
    std::int64_t sample = 0;
    int x = 0, y = 0, z = 0; // thousandths of g
};

struct ClipTrack
{
    std::string logPath;
    std::string name; // file name of the log without ".nmea", for titles
    bool readable = false;
    int seconds = 0;  // seconds covered: the clip length, or the log's own length
    std::vector<TrackPoint> points;
    std::vector<GSensorSample> gsensor;
};

// Milliseconds since 1970 (UTC) from an RMC time field (hhmmss[.sss]) and
// date field (ddmmyy; years 80..99 are 1980..1999, the rest 2000..2079).
// Nothing when a field is short, not digits, or not a real time or date.
std::optional<std::int64_t> NmeaUtcMillis(std::string_view timeField, std::string_view dateField);

// "2019-03-15T08:30:05Z", with ".250" before the Z when there are milliseconds.
std::string FormatUtc(std::int64_t utcMillis);

// Reads one log. `clipSeconds` is the clip's length when known (0: unknown,
// the log's own length is used); records line up with the end of the clip.
ClipTrack ReadClipTrack(const std::string &logPath, int clipSeconds = 0);
// The same over the log's text in memory (`logPath` names it).
ClipTrack ParseClipTrack(const std::string &logPath, std::string_view text, int clipSeconds = 0);

// The GPS log of a clip by the clip list's naming rule
// (library::GpsLogPathFor, which the viewer plays by); a path ending in
// ".nmea" is a log already. Empty when the path names neither.
std::string LogPathOf(const std::string &path);

// The logs of the drive that `logPath` belongs to. When the log's name
// carries a date and time (library::NameTime): the timed logs of its folder
// in time order, joined while no more than two minutes lie between one log's
// end (its start plus the seconds it covers) and the next one's start.
// Otherwise in sequence order: its neighbours by clip number, previous and
// next, as long as each one's first fix lies less than 500 s from the first
// fix of the clip beside it, on the same date. A log without a valid fix
// joins no drive (it is alone).
std::vector<std::string> DriveLogs(const std::string &logPath);

// A unit of export: one clip, or the clips of one drive in order.
struct ExportTrack
{
    std::string name;
    std::vector<ClipTrack> clips;
};

// GPX 1.1: a trk per track, a trkseg per clip, a trkpt per second with a
// fix (ele when known, time, speed in m/s and course in the track point
// extension).
std::string FormatGpx(const std::vector<ExportTrack> &tracks);

// KML 2.2: per track of two fixes or more a placemark of its line, a
// gx:Track (each position with its time) when every fix has a time, else a
// LineString; and a point placemark at each clip's first fix, which is all
// a track of a single fix shows.
std::string FormatKml(const std::vector<ExportTrack> &tracks);

// CSV with a header line: per clip a "gps" row for every second (fix 0 rows
// have empty position, speed and course) followed by the "gsensor" rows of
// that second, each with its time offset from the clip start. A clip name
// that a spreadsheet would run as a formula is quoted as text.
std::string FormatCsv(const std::vector<ExportTrack> &tracks);

enum class TrackFormat { Gpx, Kml, Csv };
// "gpx", "kml" or "csv" in any case; nothing for any other name.
std::optional<TrackFormat> TrackFormatNamed(std::string_view name);
// The format a file name ends in (".gpx", ".kml", ".csv", any case), or nothing.
std::optional<TrackFormat> TrackFormatOfPath(std::string_view path);
const char *TrackFormatExtension(TrackFormat format); // ".gpx", ".kml", ".csv"
std::string FormatTracks(TrackFormat format, const std::vector<ExportTrack> &tracks);

// One track per path (a clip or a log): its own clip, or with `drive` the
// clips of its drive ("FIRST - LAST" as the name when there are several). A
// log goes out once even when two paths share it. A log is lined up with
// the length of its clip (ClipOfLog, else the clip named), as the viewer
// lines it up while playing, so offsets and G-sensor sample times agree with
// the viewer's. Each path that names no log and each log that cannot be read
// adds a line to *problems ("PATH: not a clip or GPS log name", "cannot read
// LOG") and is left out.
std::vector<ExportTrack> CollectTracks(const std::vector<std::string> &paths, bool drive,
                                       std::vector<std::string> *problems);

// What keeps `tracks` from being worth writing as `format`: "no GPS fix" for
// GPX and KML without any fix, "no GPS or G-sensor record" for CSV without
// any row. Empty when there is something to write; an export writes no
// empty document, it says this instead.
std::string MissingExportContent(TrackFormat format, const std::vector<ExportTrack> &tracks);

// Replaces `path` with `document` as a whole (platform::WriteUserFileAtomic:
// a link at `path` is replaced, never followed; mode 0666 less the umask).
// False with a reason in *error, and `path` untouched, on failure.
bool WriteTrackFile(const std::string &path, const std::string &document, std::string *error);

} // namespace telemetry
