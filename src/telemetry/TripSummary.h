// Trip summary of a drive: distance, moving time, top speed and average
// moving speed, from the one-per-second records of its clips in order.
//
// Distance is the sum of great-circle (haversine) distances between
// successive records with a valid fix; a second without a fix is bridged by
// the straight line to the next fix. A record counts one second of moving
// time when it has a fix and its speed is at least kMovingSpeedKmh, which is
// above the drift a receiver reports while standing still. The average moving
// speed is the distance over the moving time.
#pragma once

#include "telemetry/TrackExport.h"

#include <string>
#include <vector>

namespace telemetry {

constexpr double kMovingSpeedKmh = 3.0;

// Metres between two positions in signed decimal degrees, on a sphere of
// the Earth's mean radius.
double HaversineMeters(double lat1, double lon1, double lat2, double lon2);

struct TripSummary
{
    double distanceMeters = 0.0;
    int movingSeconds = 0;
    double topSpeedKmh = 0.0;
    double averageMovingKmh = 0.0; // 0 when there was no moving time
    int fixSeconds = 0;            // records with a valid fix
};

TripSummary SummariseTrip(const std::vector<ClipTrack> &clips);

// The summary of the drive a clip (or its GPS log) belongs to, as the
// viewer shows it for the playing clip; all zero without a readable log.
TripSummary SummariseDrive(const std::string &clipOrLogPath);

// "12.34 km, moving 0:12:34, top 90 km/h, average 45.6 km/h"
std::string FormatTripSummary(const TripSummary &summary);

} // namespace telemetry
