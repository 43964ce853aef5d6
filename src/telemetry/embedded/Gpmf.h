// GPMF payloads (the samples of a "gpmd" data track): key-length-value items,
// "DEVC" and "STRM" nesting, and the GPS and accelerometer streams.
//
// Item header: 4-character key, type character (0 = nested items), size of
// one structure, big-endian 16-bit repeat count; the data is padded to 4
// bytes. Inside a STRM, SCAL divides the values that follow, TYPE describes
// the structure of type '?', ORIN names the accelerometer's axis order.
// Pure functions over a byte buffer; the reader below never reads outside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telemetry::embedded {

struct GpmfGps
{
    double latitude = 0.0, longitude = 0.0; // signed decimal degrees
    double altitude = 0.0;                  // metres
    double speed2d = 0.0;                   // metres per second
    int fix = -1;                           // GPS9's own fix (0, 2, 3); -1: from GPSF
    std::int64_t utcMillis = -1;            // GPS9's own time; -1: from GPSU
};

struct GpmfPayload
{
    std::vector<GpmfGps> gps;
    int gpsFix = -1;             // GPSF: 0 none, 2 2D, 3 3D; -1 not given
    std::int64_t gpsuMillis = -1; // GPSU: time of the first GPS sample; -1 missing or impossible
    bool gpsuGiven = false;
    std::vector<std::array<double, 3>> accel; // x, y, z in thousandths of g
    std::vector<std::string> problems;
};

// Nested containers deeper than this are skipped.
constexpr int kMaxGpmfDepth = 4;

// Decodes one payload; what cannot be decoded is skipped with a line in
// out.problems. False when nothing at all could be read.
bool ParseGpmfPayload(std::string_view payload, GpmfPayload &out);

struct EmbeddedTelemetry;
// Appends a payload's samples, spread evenly over [at, at + duration) of
// the clip; a sample is no fix when GPSF says so, when GPSU is given but no
// real time, or when its position is out of range (or exactly 0, 0).
void AppendGpmfSamples(const GpmfPayload &payload, double at, double duration, EmbeddedTelemetry &out);

// "yymmddhhmmss.sss" to milliseconds since 1970; -1 when not a real time.
std::int64_t GpmfUtcMillis(std::string_view text);

constexpr double kStandardGravity = 9.80665;

} // namespace telemetry::embedded
