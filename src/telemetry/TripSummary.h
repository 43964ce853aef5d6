// Trip summary of a drive: distance, moving time, top speed and average
// moving speed, from the one-per-second records of its clips in order.
//
// Distance and moving time are counted over the same stretches, so that the
// average moving speed (distance over moving time) means what it says. A
// record with a valid fix whose speed is at least kMovingSpeedKmh, which is
// above the drift a receiver reports while standing still, adds the
// great-circle (haversine) distance from the fix kept before it and the
// seconds between the two (a second without a fix is bridged by the straight
// line); a standing car's position jitter of a few metres adds nothing.
// A fix that lies further from the fix kept before it than kMaxPlausibleKmh
// allows in the time between them is a receiver's outlier and is dropped
// (also from the top speed); when kOutlierRun fixes in a row are dropped the
// receiver has really moved on (after a long lost fix, say) and the last of
// them is kept, without counting the jump. Times come from the records' UTC
// times, else from their count (one a second).
#pragma once

#include "telemetry/TrackExport.h"

#include <string>
#include <vector>

namespace telemetry {

constexpr double kMovingSpeedKmh = 3.0;
// Faster than any car on a road: a fix implying more is a receiver's error.
constexpr double kMaxPlausibleKmh = 300.0;
constexpr int kOutlierRun = 3;

// Metres between two positions in signed decimal degrees, on a sphere of
// the Earth's mean radius.
double HaversineMeters(double lat1, double lon1, double lat2, double lon2);

struct TripSummary
{
    double distanceMeters = 0.0;
    int movingSeconds = 0; // the seconds the distance was covered in
    double topSpeedKmh = 0.0;
    double averageMovingKmh = 0.0; // 0 when there was no moving time
    int fixSeconds = 0;            // records with a valid fix, outliers included
};

TripSummary SummariseTrip(const std::vector<ClipTrack> &clips);

// The summary of the drive a clip (or its GPS log) belongs to, as the
// viewer shows it for the playing clip; all zero without a readable log.
TripSummary SummariseDrive(const std::string &clipOrLogPath);

// "12.34 km, moving 0:12:34, top 90 km/h, average 45.6 km/h"
std::string FormatTripSummary(const TripSummary &summary);

} // namespace telemetry
