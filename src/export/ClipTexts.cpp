/*
 * Builds, once per clip, the overlay texts for every whole second from 0 through the clip length,
 * using the viewer's readout rules, and works out the clip's UTC start. The constructor reads the
 * GPS log and the track, fills one OverlayLine per second without its time, and then fixes the
 * start time. LineFor copies the stored line for a second and adds that second's time text from
 * FormatOverlayTime, so the time is always computed on request.
 */
#include "export/ClipTexts.h"

#include "telemetry/GpsTelemetry.h"
#include "telemetry/LogSource.h"
#include "telemetry/Readouts.h"

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exporter {

namespace {

bool IsReadableFile(const std::string &path)
{
    struct stat st;
    // The file must also be readable by this process, not just present.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string Trimmed(const std::string &text)
{
    // Trims only spaces, not tabs; a text of spaces alone gives an empty string.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

ClipTexts::ClipTexts(const std::string &logPath, int totalSeconds, std::int64_t fileMtime)
    : m_totalSeconds(std::max(totalSeconds, 0))
{
    // A log beside the clip, or the telemetry the clip carries itself.
    const bool readable = IsReadableFile(logPath) || telemetry::EmbeddedLogAvailable(logPath);
    telemetry::CGpsTelemetry gps;
    double firstLat = 0.0, firstLng = 0.0;
    // An unreadable source is passed as an empty path, so the readouts come out without GPS data
    // instead of failing.
    gps.LoadGpsLog(readable ? logPath : std::string(), readable ? 1 : 0, m_totalSeconds, firstLat, firstLng);
    if (readable)
        m_track = telemetry::ReadClipTrack(logPath, m_totalSeconds);

    // One entry per second including the last; for example, 60 seconds gives 61 lines, 0 through
    // 60.
    m_lines.resize(static_cast<size_t>(m_totalSeconds) + 1);
    for (int s = 0; s <= m_totalSeconds; ++s) {
        const trivex::ReadoutTexts r = trivex::ReadoutsFor(gps, s, m_totalSeconds, trivex::SpeedUnit::Kph);
        OverlayLine &line = m_lines[static_cast<size_t>(s)];
        // Speed and position need a GPS log; the G-force line below depends only on its own
        // readout being non-blank.
        if (gps.m_hasGps) {
            line.speed = Trimmed(r.speed) + " " + r.unit;
            if (!Trimmed(r.latitude).empty())
                line.position = r.latitude + ", " + r.longitude;
        }
        if (!Trimmed(r.gx).empty())
            line.gforce = "G " + r.gx + " " + r.gy + " " + r.gz;
    }

    for (const telemetry::TrackPoint &p : m_track.points) {
        if (p.utcMillis) {
            // The first record that has a time fixes the start; for example, a time of
            // 1,000,005,000 ms at clip second 5 gives a start of 1,000,000,000 ms.
            m_startUtcMillis = *p.utcMillis - static_cast<std::int64_t>(p.second) * 1000;
            m_timeFromGps = true;
            break;
        }
    }
    if (!m_timeFromGps)
        m_startUtcMillis = (fileMtime - m_totalSeconds) * 1000;
}

bool ClipTexts::HasFix() const
{
    return std::any_of(m_track.points.begin(), m_track.points.end(),
                       [](const telemetry::TrackPoint &p) { return p.fix; });
}

OverlayLine ClipTexts::LineFor(int second, bool localTime) const
{
    OverlayLine line;
    // A second outside the clip keeps empty texts but still gets a time; a negative second takes
    // the start time.
    if (second >= 0 && static_cast<size_t>(second) < m_lines.size())
        line = m_lines[static_cast<size_t>(second)];
    line.time = FormatOverlayTime(m_startUtcMillis + static_cast<std::int64_t>(std::max(second, 0)) * 1000, localTime);
    return line;
}

std::string FormatOverlayTime(std::int64_t utcMillis, bool localTime)
{
    // Rounds toward the earlier second for times before 1970; for example, -1 ms becomes -1 s, not
    // 0.
    const std::time_t t = static_cast<std::time_t>(utcMillis >= 0 ? utcMillis / 1000 : (utcMillis - 999) / 1000);
    std::tm tm{};
    const bool ok = localTime ? localtime_r(&t, &tm) != nullptr : gmtime_r(&t, &tm) != nullptr;
    if (!ok)
        return {};
    char text[64];
    const size_t n = std::strftime(text, sizeof text, localTime ? "%Y-%m-%d %H:%M:%S %Z" : "%Y-%m-%d %H:%M:%S UTC", &tm);
    // strftime returns 0 when the text does not fit, which gives an empty string.
    return std::string(text, n);
}

} // namespace exporter
