// The rear window's rules that need no window: which paths from the main
// program are accepted, and where a seek lands.
#pragma once

#include "platform/Messages.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rear {

// The path carried by a WM_COPYDATA: the bytes up to the first NUL (at most
// cbData of them); empty for a missing or empty payload.
std::string CopyDataPath(const platform::COPYDATASTRUCT *cds);

// A clip may be opened only when the path names an existing regular file
// (a link to one counts).
bool IsOpenableClip(const std::string &path);

// A snapshot may be written only to an absolute path in an existing folder,
// and never onto a folder.
bool IsSnapshotTarget(const std::string &path);

// The seek target in the player's unit for `perMille` of `duration`:
// perMille clamped to 0..1000, the result to [0, duration]. Nothing while the
// duration is unknown (0 or less).
std::optional<double> SeekTarget(int64_t duration, platform::LPARAM perMille);

} // namespace rear
