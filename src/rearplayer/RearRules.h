// The rear window's rules that need no window: which paths from the main
// program are accepted, and where a seek lands.
#pragma once

#include "platform/Messages.h"
#include "platform/RearPlace.h"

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
// Faster than 1x both clips move `speed` times as far in the same wall
// time, so the playing lead and tolerance grow with it.
std::optional<double> SyncTarget(int64_t position, platform::LPARAM frontMs, bool playing, double speed = 1.0);

// Corrections while playing that do not take: on a busy machine an exact
// seek can cost the rear player about as long as the front moves on
// meanwhile, so it lands as far behind as it was, every second. Such a
// correction is told by the next sync finding the rear behind by about the
// same again (kSyncStuckMs) soon after (kSyncStuckWindowMs); the next
// correction then aims ahead by what the last one fell short, and further
// ahead while it still falls short (at most kSyncMaxExtraLeadMs).
constexpr int64_t kSyncStuckMs = 250;
constexpr int64_t kSyncStuckWindowMs = 2500;
constexpr int64_t kSyncMaxExtraLeadMs = 3000;

class SyncCorrector
{
public:
    struct Step
    {
        std::optional<double> target; // seek here (player units)
        bool stuck = false;           // the last correction did not take
        bool report = false;          // say so (once for a run of them)
        int64_t offMs = 0;            // the rear's offset from where it should be
        int64_t extraLeadMs = 0;
    };
    // A sync while playing at `nowMs` (a steady clock).
    Step Playing(int64_t position, platform::LPARAM frontMs, int64_t nowMs, double speed = 1.0);
    // A new clip, a pause or a seek: what was learned no longer holds.
    void Reset() { *this = SyncCorrector(); }

private:
    bool m_corrected = false;
    int64_t m_lastOffMs = 0;
    int64_t m_lastAtMs = 0;
    int64_t m_extraLeadMs = 0;
    bool m_reported = false;
};

// Where the rear window goes. Sizes are of the client area; `frame` is what
// a window manager adds around it (0 without one).
struct FrameMargins
{
    int left = 0, top = 0, right = 0, bottom = 0;
};
constexpr int kRearWidth = 480; // the window's own size, 16:9
constexpr int kRearHeight = 270;
// Narrower than this beside the main window, the picture is too small to
// watch: it goes over the front picture's corner instead.
constexpr int kMinBesideWidth = 320;

// The first place of the rear window: beside the main window (right, else
// left) where the screen has room for it at kMinBesideWidth or more (at most
// its own size, top edges aligned); otherwise an inset that fills no more
// than the lower-right quarter of the front picture, frame included.
platform::ScreenBox DefaultRearPlace(const platform::ScreenBox &screen, const platform::OwnerPlace &owner,
                                     const FrameMargins &frame);

// A remembered place as it can be used on `screen`: unchanged when its
// frame lies wholly on it, moved onto it when it fits, else nothing.
std::optional<platform::ScreenBox> UsableRememberedPlace(const platform::ScreenBox &place,
                                                        const platform::ScreenBox &screen,
                                                        const FrameMargins &frame);

} // namespace rear
