/*
 * Finds the listed row or existing clip belonging to a GPS log, and holds one armed jump that
 * another log's clip drops and that log's telemetry consumes.
 */
#include "ui/RouteJump.h"

#include "telemetry/GpsTelemetry.h"

namespace trivex {

int RouteJump::RowOfLog(const std::string &log, int rows, const PathAt &pathAt, const library::FileProbe &exists)
{
    // An empty log names no clip, so the answer is -1 without scanning the rows.
    if (log.empty())
        return -1;
    for (int row = 0; row < rows; ++row) {
        const std::optional<std::string> path = pathAt(row);
        if (path && library::GpsLogPathFor(*path, exists) == log)
            return row;
    }
    return -1;
}

std::string RouteJump::ClipOfLog(const std::string &log, const library::FileProbe &exists)
{
    // The first existing name, in the order ClipPathsForLog gives them, is taken; when none exists
    // the result is empty.
    for (const std::string &clip : library::ClipPathsForLog(log))
        if (exists(clip))
            return clip;
    return {};
}

void RouteJump::Arm(std::string log, double lat, double lng)
{
    m_log = std::move(log);
    m_lat = lat;
    m_lng = lng;
}

void RouteJump::ClipStarted(const std::string &log)
{
    if (log != m_log)
        m_log.clear();
}

std::optional<int> RouteJump::SecondWhenLoaded(const std::string &log, const telemetry::CGpsTelemetry &t)
{
    if (m_log.empty() || log != m_log)
        return std::nullopt;
    // Cleared before the lookup, so the jump fires at most once even when no fix lies near the
    // position.
    m_log.clear();
    // The position is one of that clip's own fixes: it is found again exactly.
    return telemetry::NearestSecond(t, m_lat, m_lng, 50.0);
}

} // namespace trivex
