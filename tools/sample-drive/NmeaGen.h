// GPS logs of a made-up drive, as the camera writes them beside each clip.
//
// One drive is modelled from its start: a one-minute cycle that starts at a
// stop, accelerates, turns right, speeds up, brakes hard, turns left, slows to
// a stop and waits; the cycle repeats for longer drives. A log covers a window
// of that drive (one clip), so consecutive clips continue the same drive.
//
// Log lines, per second of the clip, each ending in CR LF:
//   $GPRMC,hhmmss.00,A,ddmm.mmmm,N,dddmm.mmmm,E,knots,course,ddmmyy,,,A*hh
//   $GPGGA,hhmmss.00,ddmm.mmmm,N,dddmm.mmmm,E,1,08,0.9,alt,M,36.7,M,,*hh
//   five times $GSENSOR,x,y,z*hh  (thousandths of g; x forward, y to the
//                                  right, z up, about 1000 at rest)
// A lost fix writes status V (quality 0 in GGA) with empty position fields.
// The drive's own hardest manoeuvre is the braking of every cycle (seconds 34
// to 37, about 0.68 g); events put in on purpose (brakeAt, impactAt) change
// the G-sensor samples only, never speed or position.
//
// No FFmpeg here: telemetry tests and benchmarks link trivex_nmeagen alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trivex::nmeagen {

// Truth of the drive at one moment, for tests that compare what a reader got.
struct DriveSample
{
    double latitude = 0;  // signed decimal degrees
    double longitude = 0; // signed decimal degrees
    double speedKmh = 0;  // instantaneous speed
    double course = 0;    // degrees clockwise from north, [0, 360)
    double altitude = 0;  // metres
    int accelX = 0;       // thousandths of g, forward positive (braking negative)
    int accelY = 0;       // thousandths of g, to the right positive
    int accelZ = 0;       // thousandths of g, up (gravity reads about +1000)
};

struct NmeaOptions
{
    int seconds = 60;    // seconds of clip the log covers
    int driveOffset = 0; // drive second at which this log's second 0 lies
    // The log starts late: the first skipLeading seconds of the clip have no
    // sentences at all, so the log is shorter than its clip.
    int skipLeading = 0;
    bool gps = true;     // RMC and GGA sentences
    bool gsensor = true; // $GSENSOR sentences
    // Drive seconds lostFixFrom..lostFixTo (inclusive) have no fix (status V).
    // -1 = no lost fix.
    int lostFixFrom = -1;
    int lostFixTo = -1;
    std::string talker = "GP"; // "GP" or "GN"
    // Drive seconds with a harsh braking (0.85 g for that whole second, eased
    // in and out by one 0.4 g sample either side, the car held straight) and
    // with an impact (a jolt of about 2.8 g sideways-back in the second's first
    // sample, a rebound in the next).
    std::vector<int> brakeAt;
    std::vector<int> impactAt;
    // UTC time of drive second 0; the date rolls over at midnight.
    int year = 2019, month = 3, day = 15, hour = 8, minute = 30, second = 0;
    // Position of drive second 0 (negative = south / west).
    double originLatitude = 47.376900;
    double originLongitude = 8.541700;
};

// The drive's state at drive time t (seconds, t >= 0) for the options' origin.
DriveSample SampleDrive(const NmeaOptions &options, double t);

// The whole log text of one clip.
std::string MakeNmeaLog(const NmeaOptions &options);
// The same, one text per second of the clip (empty for seconds the log skips).
std::vector<std::string> MakeNmeaSeconds(const NmeaOptions &options);

// Writes MakeNmeaLog to path (binary, so CR LF stays as is). False with a
// reason in *error when the file cannot be written.
bool WriteNmeaLog(const std::string &path, const NmeaOptions &options, std::string *error = nullptr);

// "*hh" checksum of a sentence body: XOR of the characters after "$" up to
// (not including) "*"; the body may or may not start with "$".
uint8_t NmeaChecksum(const std::string &body);

} // namespace trivex::nmeagen
