// Where a clip's GPS log text comes from: the ".nmea" file when it is there,
// else the telemetry the clip of the same stem carries inside itself,
// rendered as log text. Every reader of logs (the viewer's columns and
// route, track export, trip summary, drive grouping) reads through here, so
// a clip with embedded telemetry behaves like a clip with a log beside it.
//
// Any thread. The rendered texts of the last few clips are kept (keyed by
// path, size and modification time) under a lock private to LogSource.cpp.
#pragma once

#include "telemetry/FileRead.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace telemetry {

// Feeds the log's text in pieces; feed returns false to stop. False when
// there is neither a readable log file nor a clip with embedded telemetry.
bool ReadLog(const std::string &logPath, const std::function<bool(std::string_view)> &feed);

// Nothing at logPath, and a clip beside it carries telemetry.
bool EmbeddedLogAvailable(const std::string &logPath);
// Something at logPath (a file as the log readers always took it), or EmbeddedLogAvailable.
bool LogExists(const std::string &logPath);

struct EmbeddedLogInfo
{
    std::string clipPath;        // empty: the log is a file (or there is nothing)
    std::string format;          // "gpmf", "freegps", "nmea-track", "nmea-box"
    std::vector<std::string> dropped;
};
// What stands behind a log path that has no file: for the trace.
EmbeddedLogInfo DescribeEmbeddedLog(const std::string &logPath);

// Whether a clip's log can be read, asked before it is read (off this
// thread) so that the caller can say at once why not.
struct LogProbe
{
    // A regular file that opens and is not too large to be a log (a folder
    // opens too but holds none; a FIFO would never answer), or nothing at
    // the path and a clip beside it carrying telemetry.
    bool readable = false;
    LogRefusal refusal = LogRefusal::Unreadable; // of the file at the path
    bool present = false;                        // something is at the path
    EmbeddedLogInfo embedded;                    // clipPath set: the clip's telemetry stands in
};
// Unreadable and absent for an empty path.
LogProbe ProbeLog(const std::string &logPath);

// The clip endings looked for beside a log, in order.
inline constexpr const char *kEmbeddedClipEndings[] = {".MP4", ".mp4", ".MOV", ".mov", ".AVI", ".avi"};

} // namespace telemetry
