// Telemetry that a clip carries inside itself (no ".nmea" log beside it):
// GPMF data tracks, "freeGPS" blocks and NMEA text in a track or a box.
//
// Each format has one decoder behind EmbeddedDecoder; ReadEmbeddedTelemetry
// tries them in turn and keeps the first that finds something. The result is
// rendered as the text of a GPS log (RenderLog), so that everything reading
// ".nmea" logs reads a clip's own telemetry the same way.
//
// Plain functions and objects; no shared state. Any thread may read a clip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
struct AVFormatContext;
}

namespace telemetry::embedded {

class ClipFile;

enum class EmbeddedFormat { None, Gpmf, FreeGps, NmeaTrack, NmeaBox };
// "none", "gpmf", "freegps", "nmea-track", "nmea-box".
const char *FormatName(EmbeddedFormat format);

// One GPS sample at a time of the clip.
struct GpsSample
{
    double clipSeconds = 0.0;
    bool fix = false;          // false: the receiver (or our checks) gave no position
    double latitude = 0.0;     // signed decimal degrees
    double longitude = 0.0;
    double speedKmh = 0.0;
    double course = -1.0;      // degrees; negative: not carried, worked out from the track
    bool hasAltitude = false;
    double altitude = 0.0;     // metres
    std::int64_t utcMillis = -1; // -1: no usable time
};

// One accelerometer sample, thousandths of g.
struct AccelSample
{
    double clipSeconds = 0.0;
    double x = 0.0, y = 0.0, z = 0.0;
};

struct EmbeddedTelemetry
{
    EmbeddedFormat format = EmbeddedFormat::None;
    double clipSeconds = 0.0; // the clip's length as its container gives it; 0 unknown
    std::vector<GpsSample> gps;     // in clip time order
    std::vector<AccelSample> accel; // in clip time order
    // NMEA in a track: the cue texts by clip second, in order.
    std::vector<std::pair<int, std::string>> nmeaBySecond;
    // NMEA in a box: the text as a log file would hold it.
    std::string nmeaLog;
    std::vector<std::string> dropped; // what was left out, for the trace
    std::uint64_t telemetryBytes = 0; // bytes of the telemetry itself
    std::uint64_t bytesRead = 0;      // all bytes read from the file

    bool Empty() const { return gps.empty() && accel.empty() && nmeaBySecond.empty() && nmeaLog.empty(); }
};

// What a decoder gets: the opened file (bounded reads, counted) and the
// demuxer over it; `demuxer` is null when libavformat could not open it.
struct ClipSource
{
    ClipFile &file;
    AVFormatContext *demuxer;
};

class EmbeddedDecoder
{
public:
    virtual ~EmbeddedDecoder() = default;
    virtual EmbeddedFormat Format() const = 0;
    // Adds what the clip carries in this format to `out`; false when it
    // carries none. Damaged data is skipped with a line in out.dropped.
    virtual bool Decode(const ClipSource &clip, EmbeddedTelemetry &out) = 0;
};

// Reads the telemetry of a clip; Empty() when it has none or cannot be read.
EmbeddedTelemetry ReadEmbeddedTelemetry(const std::string &clipPath);

// The GPS log text of the telemetry: per clip second an RMC (status V without
// a fix), a GGA when the format carries altitude, and kGSensorRate $GSENSOR
// samples when it carries acceleration, for every second from 0 to the
// clip's end. Per second, the fix is the median of that second's samples in
// time. A track of NMEA cues gives each second its cue's sentences (an RMC of
// status V for a second without a cue); a box of NMEA text is the log as it
// stands. Empty for no telemetry.
std::string RenderLog(const EmbeddedTelemetry &telemetry);

// The G-sensor rate of the logs, samples per second.
constexpr int kGSensorRate = 5;
// Samples later than this in a clip are not rendered (no camera records a
// clip this long; a damaged time must not make a log of days).
constexpr int kMaxClipSeconds = 6 * 3600;

} // namespace telemetry::embedded
