#include "ui/ExportPlan.h"

#include "library/ClipNaming.h"
#include "telemetry/TrackExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trivex {

void ExportPlan::MarkIn(const std::string &clip, int second)
{
    // The marks belong to one clip at a time: marking on another clip drops the old end, which
    // meant nothing for this one.
    if (clip != m_clip)
        m_out.reset();
    m_clip = clip;
    m_in = second;
    if (m_out && *m_out <= second)
        m_out.reset();
}

void ExportPlan::MarkOut(const std::string &clip, int second)
{
    if (clip != m_clip)
        m_in.reset();
    m_clip = clip;
    m_out = second;
    if (m_in && *m_in >= second)
        m_in.reset();
}

std::optional<int> ExportPlan::In(const std::string &clip) const
{
    return clip == m_clip ? m_in : std::nullopt;
}

std::optional<int> ExportPlan::Out(const std::string &clip) const
{
    return clip == m_clip ? m_out : std::nullopt;
}

ExportPlan::Span ExportPlan::DialogSpan(const std::string &clip, int playingSecond, int clipSeconds) const
{
    const std::optional<int> in = In(clip), out = Out(clip);
    Span s;
    if (in && out) {
        s = {double(*in), double(*out)};
    } else if (in) {
        s = {double(*in), double(clipSeconds > *in ? clipSeconds : *in + 30)};
    } else if (out) {
        // End only: O at 90 gives 60 to 90, and O at 20 gives 0 to 20.
        s = {double(std::max(0, *out - 30)), double(*out)};
    } else {
        // No marks: the event span around the playing second.
        s = EventSpan(playingSecond);
    }
    return s;
}

ExportPlan::Span ExportPlan::EventSpan(int second)
{
    // Only the start is held at 0; the end is not held to the clip's length. Second 5 gives 0 to
    // 25, and second 60 gives 50 to 80.
    return {double(std::max(0, second - kEventSecondsBefore)), double(second + kEventSecondsAfter)};
}

std::string SpanTimeText(double seconds)
{
    seconds = std::max(0.0, seconds);
    // The small nudge keeps a value like 64.9999999 from flooring to 64; the fraction is then a
    // hair below zero, so the whole-second form prints "01:05".
    const long whole = static_cast<long>(std::floor(seconds + 1e-9));
    const double fraction = seconds - whole;
    char text[48];
    // A fraction shows one decimal in a four-wide seconds field: 65.5 prints "01:05.5". Minutes
    // are not wrapped into hours, so 3600 prints "60:00".
    if (fraction > 1e-6)
        std::snprintf(text, sizeof text, "%02ld:%04.1f", whole / 60, (whole % 60) + fraction);
    else
        std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
    return text;
}

ExportChoices DefaultChoices(const std::string &clip, const ExportPlan::Span &span, const std::string &folder)
{
    ExportChoices c;
    c.from = SpanTimeText(span.from);
    c.to = SpanTimeText(span.to);
    std::string stem(library::FileNameOf(clip));
    const size_t dot = stem.rfind('.');
    // Only a real extension is cut: a dot at position 0 leaves the name whole.
    if (dot != std::string::npos && dot > 0)
        stem.resize(dot);
    // The name uses the start cut down to whole seconds: 65.5 gives "-01m05s.mp4".
    const long at = static_cast<long>(span.from);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%02ldm%02lds.mp4", at / 60, at % 60);
    c.output = folder + "/" + stem + suffix;
    return c;
}

std::vector<std::string> DriveClipsFrom(const std::string &clip, const std::vector<std::string> &listed)
{
    // The chosen clip always leads, whatever its log says.
    std::vector<std::string> clips{clip};
    const std::string log = library::GpsLogPathFor(clip);
    if (log.empty())
        return clips;
    const std::vector<std::string> logs = telemetry::DriveLogs(log);
    auto at = std::find(logs.begin(), logs.end(), log);
    // When the clip's own log is not among its drive's logs, the clip stays alone.
    if (at == logs.end())
        return clips;
    // Each later log of the drive in order, while a listed front clip has it.
    for (++at; at != logs.end(); ++at) {
        // Rear clips are skipped, so only front clips are added; with several matches the first
        // listed wins. A later log with no listed clip ends the run, so logs A, B and C with only
        // A's and C's clips listed give just the clip.
        auto found = std::find_if(listed.begin(), listed.end(), [&](const std::string &p) {
            return !library::IsRearClipName(library::FileNameOf(p)) && library::GpsLogPathFor(p) == *at;
        });
        if (found == listed.end())
            break;
        clips.push_back(*found);
    }
    return clips;
}

std::optional<exporter::ExportRequest> RequestFor(const ExportChoices &choices, const std::vector<std::string> &clips,
                                                  std::string *error)
{
    const std::optional<double> from = exporter::ParseSpanTime(choices.from);
    const std::optional<double> to = exporter::ParseSpanTime(choices.to);
    // The start is checked before the end, so only the first bad time is reported. error is
    // written on every failure and must not be null.
    if (!from) {
        *error = "The start is not a time (seconds like 12.5, or MM:SS).";
        return std::nullopt;
    }
    if (!to) {
        *error = "The end is not a time (seconds like 12.5, or MM:SS).";
        return std::nullopt;
    }
    exporter::ExportRequest r;
    r.clips = clips;
    r.from = *from;
    r.to = *to;
    // For a stream copy the layout is forced to Front and the overlays are cleared; localTime is
    // then copied back from the dialog, so it survives either way.
    r.layout = choices.streamCopy ? exporter::Layout::Front : choices.layout;
    r.overlays = choices.streamCopy ? exporter::Overlays{} : choices.overlays;
    r.overlays.localTime = choices.overlays.localTime;
    r.streamCopy = choices.streamCopy;
    r.width = choices.width;
    r.height = choices.height;
    r.output = choices.output;
    r.program = "trivex-viewer";
    const std::string why = exporter::CheckRequest(r);
    if (!why.empty()) {
        *error = why;
        // The check's reason is turned into a sentence: its first letter is raised and a full stop
        // is added.
        error->front() = static_cast<char>(std::toupper(static_cast<unsigned char>(error->front())));
        *error += ".";
        return std::nullopt;
    }
    return r;
}

} // namespace trivex
