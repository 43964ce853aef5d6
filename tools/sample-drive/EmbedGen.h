// Telemetry written inside test clips, as cameras of other makes do: GPMF
// payloads for a "gpmd" data track, "freeGPS " blocks listed by a "gps "
// box, and NMEA text in a box. No FFmpeg here: the track itself is muxed by
// MediaGen, the boxes are patched into a finished file.
#pragma once

#include "sample-drive/NmeaGen.h"

#include <string>
#include <vector>

namespace trivex::embedgen {

constexpr int kGpsRate = 18;    // GPS5 samples per second
constexpr int kAccelRate = 200; // ACCL samples per second
constexpr int kAccelScale = 418; // ACCL SCAL: raw units per m/s^2

// The GPMF payload of clip second `second` of the drive window in `gps`
// (gps.driveOffset = drive second of clip second 0): a DEVC with a GPS
// stream (GPSF, GPSU, SCAL, GPS5 at kGpsRate) and an accelerometer stream
// (ORIN "ZXY", SCAL, ACCL at kAccelRate). GPS5's sample i lies at
// second + i / kGpsRate; no fix (GPSF 0) in a lost-fix second.
std::string MakeGpmfPayload(const nmeagen::NmeaOptions &gps, int second);

// The freeGPS block of clip second `second` (0x100 bytes, G-sensor included).
std::string MakeFreeGpsBlock(const nmeagen::NmeaOptions &gps, int second);

// Puts the blocks at the end of the file's top-level "mdat" and a "gps "
// box listing them directly after "mvhd" in "moov". The file must hold one
// "mdat" before its "moov" (no faststart). False with a reason on failure.
bool EmbedFreeGps(const std::string &path, const std::vector<std::string> &blocks, std::string *error);

// Appends a top-level "free" box holding `text` (the clip's NMEA log).
bool EmbedNmeaBox(const std::string &path, const std::string &text, std::string *error);

} // namespace trivex::embedgen
