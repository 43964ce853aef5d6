// The length of a clip as the player reports it: whole seconds of the
// container's duration, truncated; 0 when it is unknown. Track export and
// events line a log up with its clip by it, as the viewer does with the
// length the engine reports. Any thread; holds nothing between calls.
#pragma once

#include <string>

namespace telemetry {

// 0 as well when the path is not a regular file or not a readable container.
int ClipLengthSeconds(const std::string &clipPath);

// Why the player cannot play a clip, in FFmpeg's words ("Invalid data found
// when processing input", "No such file or directory", ...); empty when it
// opens and holds a video or audio stream. Reads at most the container's
// header and the stream probe.
std::string ClipOpenProblem(const std::string &clipPath);

// The front clip beside a log (see library::ClipPathsForLog) that exists as a
// regular file, or empty.
std::string ClipOfLog(const std::string &logPath);

} // namespace telemetry
