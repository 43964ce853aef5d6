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

// A clip path from the command line as another process can use it: a
// relative path joined to `folder` (the caller's working folder, absolute);
// an absolute or empty one unchanged. Empty when a relative path is given
// and `folder` is not absolute.
std::string ClipPathForHandOver(const std::string &path, const std::string &folder);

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

// Keeping in step with the front picture (RVM_SYNC). While paused both show
// a picture's own time, so any difference of more than half a frame (of up
// to 60 fps) is a different picture. While playing the front sends its
// running clock, and the player's position runs ahead of its screen: in
// step on screen, the position leads the front clock by kSyncPlayingLeadMs
// (measured with bench/rear --pair); more than about a frame (at 30 fps)
// from that is corrected, aiming a little ahead for what an exact seek
// costs while playing.
constexpr int64_t kSyncPausedToleranceMs = 8;
constexpr int64_t kSyncPlayingLeadMs = 10;
constexpr int64_t kSyncPlayingToleranceMs = 35;
constexpr int64_t kSyncSeekLeadMs = 20;

// The seek target (player units, 100 ns) that brings a rear clip standing
// at `position` (100 ns) in step with a front at `frontMs`; nothing when it
// is in step or frontMs is negative.
std::optional<double> SyncTarget(int64_t position, platform::LPARAM frontMs, bool playing);

} // namespace rear
