// The telemetry of the playing clip: its log's per-second and G-sensor
// columns, the route over it and its same-drive neighbours (CGpsTelemetry),
// and the G-sensor events found in them. One object, owned by the main
// window's playback code; the map view, the G-sensor graph, the readouts, the
// snapshot tags and the event steps read it through a const reference and
// never write into it. What a view draws (the map's marker, its page) stays
// in the view.
//
// Loading and reading are apart. Loading (StartClip, Take) is the playback
// code's: a log is read elsewhere, into a CGpsTelemetry of its own (off the
// user-interface thread, telemetry/GpsLogLoader.h), and handed over whole;
// whatever source fills that CGpsTelemetry (a log file, telemetry inside the
// clip) is the same to every reader. Reading is everything const.
//
// User-interface thread only. The object and its columns stay where they
// are for the owner's life, so a view may keep pointers into it; their
// contents change only at StartClip and Take, after which the owner tells
// the views.
#pragma once

#include "telemetry/GSensorEvents.h"
#include "telemetry/GpsTelemetry.h"

#include <string>
#include <vector>

namespace telemetry {

class ClipTelemetry
{
public:
    // ---- Loading (the window's playback code).

    // A clip of `totalSeconds` starts with the log at `logPath`; `logFound`
    // when a log (or telemetry inside the clip) is there to be read. What the
    // clip before showed goes at once (per-second and G-sensor columns, the
    // flags, the events); the route stays until the new log is taken.
    void StartClip(std::string logPath, bool logFound, int totalSeconds);
    // The clip's log, read elsewhere, replaces everything; the events are
    // found in its G-sensor columns with `thresholds`.
    void Take(CGpsTelemetry &&loaded, const GSensorThresholds &thresholds);

    // ---- Reading.

    const CGpsTelemetry &Log() const { return m_log; }
    const TextColumn &Column(CGpsTelemetry::Column c) const { return m_log.GetColumn(c); }
    // The log had an RMC sentence / a G-sensor sentence.
    bool HasGps() const { return m_log.m_hasGps != 0; }
    bool HasGSensor() const { return m_log.m_hasGSensor != 0; }
    // G-sensor events of the clip, in time order.
    const std::vector<GSensorEvent> &Events() const { return m_events; }
    // The log path of the clip started last (empty before any), and whether
    // a log or telemetry inside the clip was found for it.
    const std::string &LogPath() const { return m_logPath; }
    bool LogFound() const { return m_logFound; }

private:
    CGpsTelemetry m_log;
    std::vector<GSensorEvent> m_events;
    std::string m_logPath;
    bool m_logFound = false;
};

} // namespace telemetry
