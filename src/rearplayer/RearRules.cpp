/*
 * Rules for the rear window that need no window: checks on paths received from the main program,
 * seek and sync targets in the player's 100-nanosecond units, and window placement. SyncTarget
 * judges whether a clip is out of step; SyncCorrector wraps it for playing clips and adds a
 * learned extra lead while corrections keep landing behind. The placement functions work on client
 * boxes plus frame margins.
 */
#include "rearplayer/RearRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace rear {

std::string CopyDataPath(const platform::COPYDATASTRUCT *cds)
{
    if (!cds || !cds->lpData || cds->cbData == 0)
        return {};
    const char *text = static_cast<const char *>(cds->lpData);
    // strnlen bounds the scan to cbData, so a payload without a NUL is taken whole; cbData 5
    // holding "ab\0cd" gives "ab".
    return std::string(text, ::strnlen(text, cds->cbData));
}

std::string ClipPathForHandOver(const std::string &path, const std::string &folder)
{
    if (path.empty() || path[0] == '/')
        return path;
    if (folder.empty() || folder[0] != '/')
        return {};
    // Avoids a doubled slash: "a.mp4" with "/data" or "/data/" gives "/data/a.mp4".
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

bool IsOpenableClip(const std::string &path)
{
    struct stat st
    {
    };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSnapshotTarget(const std::string &path)
{
    const size_t slash = path.rfind('/');
    // Rejects relative paths and a trailing slash; empty is tested first, since rfind on empty
    // gives npos and npos + 1 wraps to 0.
    if (path.empty() || path[0] != '/' || slash + 1 == path.size())
        return false;
    struct stat st
    {
    };
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return !(::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

std::optional<double> SeekTarget(int64_t duration, platform::LPARAM perMille)
{
    if (duration <= 0)
        return std::nullopt;
    const platform::LPARAM n = std::clamp<platform::LPARAM>(perMille, 0, 1000);
    // Example: 600,000,000 units (60 s) at perMille 250 gives 0.25 and 150,000,000; the final
    // clamp keeps rounding from passing duration.
    const double fraction = static_cast<double>(static_cast<long double>(n) * 0.001L);
    const double target = static_cast<double>(duration) * fraction;
    return std::clamp(target, 0.0, static_cast<double>(duration));
}

std::optional<double> SyncTarget(int64_t position, platform::LPARAM frontMs, bool playing, double speed)
{
    const long double scale = std::isfinite(speed) && speed > 1 ? speed : 1.0;
    if (frontMs < 0 || position < 0)
        return std::nullopt;
    constexpr int64_t unitsPerMs = 10'000;
    const long double front = static_cast<long double>(frontMs) * unitsPerMs;
    // 1 ms is 10,000 player units; off > 0 means the rear is ahead. Speeds at or below 1, NaN and
    // infinity keep scale at 1.
    const long double off = static_cast<long double>(position) - front;
    if (!playing) {
        if (std::fabs(off) <= kSyncPausedToleranceMs * unitsPerMs)
            return std::nullopt;
        return static_cast<double>(front);
    }
    // Example at 1x: front 5000 ms and position 50,600,000 (5060 ms) give off 60 ms, 50 from the
    // 10 ms lead and past the 35 ms tolerance, so the target is 5020 ms; at 2x lead 20 and
    // tolerance 70 leave it in step.
    if (std::fabs(off - kSyncPlayingLeadMs * scale * unitsPerMs) <= kSyncPlayingToleranceMs * scale * unitsPerMs)
        return std::nullopt;
    return static_cast<double>(front + kSyncSeekLeadMs * scale * unitsPerMs);
}

SyncCorrector::Step SyncCorrector::Playing(int64_t position, platform::LPARAM frontMs, int64_t nowMs, double speed)
{
    Step step;
    const auto target = SyncTarget(position, frontMs, true, speed);
    // Milliseconds from where the rear should be, the front plus the playing lead; negative is
    // behind.
    step.offMs = position / 10'000 - frontMs - kSyncPlayingLeadMs;
    if (!target) {
        // In step: the last correction took (or none was needed).
        m_corrected = false;
        m_reported = false;
        step.extraLeadMs = m_extraLeadMs;
        return step;
    }
    // Stuck: a correction was made, this sync comes within 2500 ms of it, the rear is behind, and
    // by within 250 ms of the last offset.
    step.stuck = m_corrected && nowMs - m_lastAtMs <= kSyncStuckWindowMs && step.offMs < 0 &&
                 std::llabs(step.offMs - m_lastOffMs) <= kSyncStuckMs;
    if (step.stuck) {
        // offMs is negative, so its size is added: a correction followed by syncs each 400 ms
        // behind raises the lead to 400, then 800, at most 3000.
        m_extraLeadMs = std::clamp<int64_t>(m_extraLeadMs - step.offMs, 0, kSyncMaxExtraLeadMs);
        step.report = !m_reported;
        m_reported = true;
    } else {
        // Landed ahead: the seeks cost less now.
        if (m_corrected && step.offMs > 0)
            m_extraLeadMs = std::clamp<int64_t>(m_extraLeadMs - step.offMs, 0, kSyncMaxExtraLeadMs);
        // A plain correction is reported unless a stuck run already was.
        step.report = !m_reported;
    }
    m_corrected = true;
    m_lastOffMs = step.offMs;
    m_lastAtMs = nowMs;
    step.extraLeadMs = m_extraLeadMs;
    step.target = *target + static_cast<double>(m_extraLeadMs) * 10'000;
    return step;
}

namespace {

// The largest 16:9 box within w x h.
std::pair<int, int> fitWide(int w, int h)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    // Too wide for 16:9 narrows the width; the height follows, rounded down: 800x270 gives
    // 480x270, negatives give 0x0.
    if (w * 9 > h * 16)
        w = h * 16 / 9;
    return {w, w * 9 / 16};
}

} // namespace

platform::ScreenBox DefaultRearPlace(const platform::ScreenBox &screen, const platform::OwnerPlace &owner,
                                     const FrameMargins &frame)
{
    const int sideFrame = frame.left + frame.right;
    const int roomRight = screen.right() - owner.frame.right() - sideFrame;
    const int roomLeft = owner.frame.x - screen.x - sideFrame;
    const int room = std::max(roomRight, roomLeft);
    if (room >= kMinBesideWidth) {
        const auto [w, h] = fitWide(std::min(room, kRearWidth), screen.h - frame.top - frame.bottom);
        // On a short screen the fitted width can fall below kMinBesideWidth; the inset is used
        // then.
        if (w >= kMinBesideWidth) {
            const int x = roomRight >= roomLeft ? owner.frame.right() + frame.left : owner.frame.x - frame.right - w;
            const int top = std::clamp(owner.frame.y, screen.y, screen.bottom() - frame.top - h - frame.bottom);
            return {x, top + frame.top, w, h};
        }
    }
    const platform::ScreenBox &v = owner.video;
    // Half the front video each way minus the frame, so the framed inset fills at most its
    // lower-right quarter; never smaller than 1x1.
    const auto [w, h] = fitWide(v.w / 2 - sideFrame, v.h / 2 - frame.top - frame.bottom);
    return {v.right() - frame.right - w, v.bottom() - frame.bottom - h, std::max(w, 1), std::max(h, 1)};
}

std::optional<platform::ScreenBox> UsableRememberedPlace(const platform::ScreenBox &place,
                                                        const platform::ScreenBox &screen,
                                                        const FrameMargins &frame)
{
    const int outerW = place.w + frame.left + frame.right;
    const int outerH = place.h + frame.top + frame.bottom;
    // An empty place or one whose framed size exceeds the screen is refused rather than shrunk.
    if (place.empty() || outerW > screen.w || outerH > screen.h)
        return std::nullopt;
    platform::ScreenBox p = place;
    p.x = std::clamp(p.x, screen.x + frame.left, screen.right() - frame.right - p.w);
    p.y = std::clamp(p.y, screen.y + frame.top, screen.bottom() - frame.bottom - p.h);
    return p;
}

} // namespace rear
