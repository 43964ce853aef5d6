#include "telemetry/ClipTelemetry.h"

#include <utility>

namespace telemetry {

void ClipTelemetry::StartClip(std::string logPath, bool logFound, int totalSeconds)
{
    m_logPath = std::move(logPath);
    m_logFound = logFound;
    // Unread, the log clears the columns and flags and leaves the route.
    double firstLat = 0.0, firstLng = 0.0;
    m_log.LoadGpsLog(m_logPath, 0, totalSeconds, firstLat, firstLng);
    m_events.clear();
}

void ClipTelemetry::Take(CGpsTelemetry &&loaded, const GSensorThresholds &thresholds)
{
    // Moved into the columns in place: views keep pointing at them.
    m_log = std::move(loaded);
    m_events = DetectGSensorEvents(Column(CGpsTelemetry::kAccelX), Column(CGpsTelemetry::kAccelY),
                                   Column(CGpsTelemetry::kAccelZ), thresholds);
}

} // namespace telemetry
