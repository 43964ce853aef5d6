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
    return std::string(text, ::strnlen(text, cds->cbData));
}

std::string ClipPathForHandOver(const std::string &path, const std::string &folder)
{
    if (path.empty() || path[0] == '/')
        return path;
    if (folder.empty() || folder[0] != '/')
        return {};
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
    const double fraction = static_cast<double>(static_cast<long double>(n) * 0.001L);
    const double target = static_cast<double>(duration) * fraction;
    return std::clamp(target, 0.0, static_cast<double>(duration));
}

std::optional<double> SyncTarget(int64_t position, platform::LPARAM frontMs, bool playing)
{
    if (frontMs < 0 || position < 0)
        return std::nullopt;
    constexpr int64_t unitsPerMs = 10'000;
    const long double front = static_cast<long double>(frontMs) * unitsPerMs;
    const long double off = static_cast<long double>(position) - front;
    if (!playing) {
        if (std::fabs(off) <= kSyncPausedToleranceMs * unitsPerMs)
            return std::nullopt;
        return static_cast<double>(front);
    }
    if (std::fabs(off - kSyncPlayingLeadMs * unitsPerMs) <= kSyncPlayingToleranceMs * unitsPerMs)
        return std::nullopt;
    return static_cast<double>(front + kSyncSeekLeadMs * unitsPerMs);
}

} // namespace rear
