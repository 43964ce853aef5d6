// The overlay texts of one clip, second by second, from the same reader and
// readout rules as the viewer's per-second display: the speed drawn at clip
// second N is the speed readout the viewer shows at second N. Also the
// clip's UTC start, for the time overlay and the manifest.
//
// Built and read on one thread (the export's worker); owns plain values only.
#pragma once

#include "telemetry/TrackExport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace exporter {

struct OverlayLine
{
    std::string time, speed, position, gforce;
};

class ClipTexts
{
public:
    // Reads `logPath` (may be empty or missing) for a clip of `totalSeconds`
    // whole seconds, as the viewer's time report counts them; `fileMtime` is
    // the clip's modification time in seconds since 1970, the camera's clock
    // when the log carries no time.
    ClipTexts(const std::string &logPath, int totalSeconds, std::int64_t fileMtime);

    // The texts for clip second `second`; time in UTC or local time.
    OverlayLine LineFor(int second, bool localTime) const;

    // UTC of the clip's start in milliseconds since 1970: from the log's
    // record times when there are any, else the file time minus the length.
    std::int64_t StartUtcMillis() const { return m_startUtcMillis; }
    bool TimeFromGps() const { return m_timeFromGps; }
    // The log's records, each with its clip second (for the GPX).
    const telemetry::ClipTrack &Track() const { return m_track; }
    bool HasFix() const;

private:
    int m_totalSeconds;
    telemetry::ClipTrack m_track;
    std::vector<OverlayLine> m_lines; // time left empty; filled per call
    std::int64_t m_startUtcMillis = 0;
    bool m_timeFromGps = false;
};

// "2019-03-15 08:30:05 UTC", or in local time "2019-03-15 09:30:05 CET".
std::string FormatOverlayTime(std::int64_t utcMillis, bool localTime);

} // namespace exporter
