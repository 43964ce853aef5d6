#include "telemetry/TripSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace telemetry {

double HaversineMeters(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kEarthRadius = 6371008.8; // mean radius, metres
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    const double dLat = (lat2 - lat1) * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

TripSummary SummariseTrip(const std::vector<ClipTrack> &clips)
{
    TripSummary s;
    const TrackPoint *last = nullptr;
    for (const ClipTrack &clip : clips) {
        for (const TrackPoint &p : clip.points) {
            if (!p.fix)
                continue;
            ++s.fixSeconds;
            if (last)
                s.distanceMeters += HaversineMeters(last->latitude, last->longitude, p.latitude, p.longitude);
            last = &p;
            s.topSpeedKmh = std::max(s.topSpeedKmh, p.speedKmh);
            if (p.speedKmh >= kMovingSpeedKmh)
                ++s.movingSeconds;
        }
    }
    if (s.movingSeconds > 0)
        s.averageMovingKmh = s.distanceMeters / s.movingSeconds * 3.6;
    return s;
}

TripSummary SummariseDrive(const std::string &clipOrLogPath)
{
    const std::string log = LogPathOf(clipOrLogPath);
    if (log.empty())
        return {};
    std::vector<ClipTrack> clips;
    for (const std::string &path : DriveLogs(log))
        clips.push_back(ReadClipTrack(path));
    return SummariseTrip(clips);
}

std::string FormatTripSummary(const TripSummary &summary)
{
    char buf[160];
    const int t = summary.movingSeconds;
    std::snprintf(buf, sizeof buf, "%.2f km, moving %d:%02d:%02d, top %.0f km/h, average %.1f km/h",
                  summary.distanceMeters / 1000.0, t / 3600, t / 60 % 60, t % 60, summary.topSpeedKmh,
                  summary.averageMovingKmh);
    return buf;
}

} // namespace telemetry
