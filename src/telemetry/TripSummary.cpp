/*
 * Works out a drive's summary by walking every record of the given clips in order. It keeps one
 * last accepted fix, measures each new fix against it, and adds distance and elapsed seconds only
 * for accepted, moving steps. SummariseDrive reads the drive's logs and feeds them to
 * SummariseTrip. FormatTripSummary renders the result as one line of text.
 */
#include "telemetry/TripSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace telemetry {

double HaversineMeters(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kEarthRadius = 6371008.8; // mean radius, metres
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    const double dLat = (lat2 - lat1) * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // The min clamps sqrt(a) to 1, so rounding just above 1 for near-antipodal points cannot give
    // asin a NaN.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

TripSummary SummariseTrip(const std::vector<ClipTrack> &clips)
{
    TripSummary s;
    struct Kept
    {
        const TrackPoint *point;
        std::int64_t record; // records counted from the trip's start
    };
    std::optional<Kept> kept;
    int dropped = 0; // outliers in a row
    // Starts at -1 so the first record is 0. It counts every record, with or without a fix, so a
    // gap without a fix still adds its seconds.
    std::int64_t record = -1;
    double movingSeconds = 0;
    for (const ClipTrack &clip : clips) {
        for (const TrackPoint &p : clip.points) {
            ++record;
            if (!p.fix)
                continue;
            // Counted before the range check, so fixes with impossible coordinates are still
            // counted.
            ++s.fixSeconds;
            if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) || std::abs(p.latitude) > 90 ||
                std::abs(p.longitude) > 180)
                continue; // not a place on Earth
            // The first usable fix only sets the reference point and the top speed; no distance
            // can come from it.
            if (!kept) {
                kept = Kept{&p, record};
                s.topSpeedKmh = std::max(s.topSpeedKmh, p.speedKmh);
                continue;
            }
            // The record count is used unless both fixes carry UTC times and the new one is
            // strictly later. Example: records 10 and 13 give 3 s, but times 2500 ms apart give
            // 2.5 s.
            double seconds = static_cast<double>(record - kept->record);
            if (p.utcMillis && kept->point->utcMillis && *p.utcMillis > *kept->point->utcMillis)
                seconds = static_cast<double>(*p.utcMillis - *kept->point->utcMillis) / 1000.0;
            const double meters =
                HaversineMeters(kept->point->latitude, kept->point->longitude, p.latitude, p.longitude);
            // The limit is 300 / 3.6 = 83.3 m/s, so 3 s allows 250 m. An outlier leaves `kept`
            // unchanged, so the next fix is measured from the same point. The first two outliers
            // in a row are skipped; the third makes dropped reach kOutlierRun and falls through.
            if (meters > kMaxPlausibleKmh / 3.6 * seconds && ++dropped < kOutlierRun)
                continue;
            const bool jump = dropped >= kOutlierRun;
            // Any accepted fix ends the run, so one outlier followed by a plausible fix starts
            // counting again from zero.
            dropped = 0;
            kept = Kept{&p, record};
            s.topSpeedKmh = std::max(s.topSpeedKmh, p.speedKmh);
            // A jump or a slow fix still moves the reference point and may raise the top speed,
            // but adds no distance or moving time.
            if (jump || p.speedKmh < kMovingSpeedKmh)
                continue;
            s.distanceMeters += meters;
            movingSeconds += seconds;
        }
    }
    // lround gives a long; it is capped at INT_MAX before being narrowed to the int field.
    s.movingSeconds = static_cast<int>(std::min(std::lround(movingSeconds), 0x7fffffffL));
    // Without moving time the average stays 0 instead of dividing by zero. Example: 1000 m over 60
    // s is 16.7 m/s, or 60 km/h.
    if (movingSeconds > 0)
        s.averageMovingKmh = s.distanceMeters / movingSeconds * 3.6;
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
    // Example: 3725 s prints as 1:02:05. Text longer than the 160-byte buffer is cut short by
    // snprintf.
    std::snprintf(buf, sizeof buf, "%.2f km, moving %d:%02d:%02d, top %.0f km/h, average %.1f km/h",
                  summary.distanceMeters / 1000.0, t / 3600, t / 60 % 60, t % 60, summary.topSpeedKmh,
                  summary.averageMovingKmh);
    return buf;
}

} // namespace telemetry
