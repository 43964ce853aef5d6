// The window's rules for exporting a moment: the span marked with I and O on
// the playing clip, the default span of a G-sensor event, the clips of the
// drive an export may run into, and the dialog's values turned into an
// export request. Plain values; user-interface thread only (no state is
// shared with the export worker, which gets a copy of the request).
#pragma once

#include "export/ExportRequest.h"

#include <optional>
#include <string>
#include <vector>

namespace trivex {

// Seconds of the drive an event's export shows before and after it.
inline constexpr int kEventSecondsBefore = 10;
inline constexpr int kEventSecondsAfter = 20;

class ExportPlan
{
public:
    // I and O on `clip` at `second`. A new clip forgets the other mark; an
    // end before the start (or a start after the end) drops the other mark.
    void MarkIn(const std::string &clip, int second);
    void MarkOut(const std::string &clip, int second);
    // The marks that belong to `clip` (none for another clip).
    std::optional<int> In(const std::string &clip) const;
    std::optional<int> Out(const std::string &clip) const;

    struct Span
    {
        double from = 0, to = 0; // seconds from the clip's start
    };
    // The span the dialog opens with for `clip` of `clipSeconds`: the marks;
    // a missing end is the clip's end (or 30 s after the start); a missing
    // start is 30 s before the end (not before 0).
    Span DialogSpan(const std::string &clip, int playingSecond, int clipSeconds) const;
    // An event at `second`: 10 s before (not before the clip's start) to 20 s after.
    static Span EventSpan(int second);

private:
    std::string m_clip;
    std::optional<int> m_in, m_out;
};

// What the dialog holds.
struct ExportChoices
{
    std::string from, to; // "MM:SS" or seconds, from the clip's start
    exporter::Layout layout = exporter::Layout::SideBySide;
    exporter::Overlays overlays{true, true, true, false, false};
    bool streamCopy = false;
    int width = 0, height = 0; // 0: the export's default size
    std::string output;
};

// "MM:SS" (with ".s" when there is a fraction) for a time in seconds.
std::string SpanTimeText(double seconds);

// The dialog's starting values for `clip`: the span, and an output file in
// `folder` named after the clip and the span ("REC_00002-01m05s.mp4").
ExportChoices DefaultChoices(const std::string &clip, const ExportPlan::Span &span, const std::string &folder);

// `clip` and the listed front clips after it that belong to its drive
// (telemetry's drive rule over the GPS logs, in clip order); `clip` alone
// when it has no log or no fix.
std::vector<std::string> DriveClipsFrom(const std::string &clip, const std::vector<std::string> &listed);

// The request for `choices` over `clips`; an empty request and *error when a
// choice is malformed ("the start is not a time").
std::optional<exporter::ExportRequest> RequestFor(const ExportChoices &choices, const std::vector<std::string> &clips,
                                                  std::string *error);

} // namespace trivex
