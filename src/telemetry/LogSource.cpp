/*
 * Resolves a log path to log text: when anything exists at the path, the file reader gets it,
 * otherwise a clip beside it with the same stem is looked up and its embedded telemetry is
 * rendered as log text. The rendered clips are kept in a most-recent-first list of at most 16
 * entries, under g_lock. An entry counts as current only while the clip's path, size and
 * nanosecond modification time all match. ReadLog, EmbeddedLogAvailable, LogExists,
 * DescribeEmbeddedLog and ProbeLog each stat the path first, so a file at the path always wins
 * over a clip.
 */
#include "telemetry/LogSource.h"

#include "telemetry/FileRead.h"
#include "telemetry/embedded/EmbeddedTelemetry.h"

#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace telemetry {

namespace {

// Held through a shared_ptr to const, so a caller keeps its text even after the entry is evicted
// from the list.
struct Rendered
{
    std::string clipPath;
    long long size = 0;
    long long mtimeNs = 0;
    std::string text; // empty: the clip carries nothing
    std::string format;
    std::vector<std::string> dropped;
};

// When an insertion makes the list one longer than this, the entry at the back, the least recently
// used, is dropped.
constexpr std::size_t kKeptClips = 16;

std::mutex g_lock;
std::list<std::shared_ptr<const Rendered>> g_kept; // guarded by g_lock, most recent first

// Both conditions are needed: a folder or device named like a clip is skipped, and the next
// candidate is tried.
bool IsRegular(const std::string &path, struct stat &st)
{
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The rendered telemetry of the clip beside logPath; null when there is no
// such clip or it carries none.
std::shared_ptr<const Rendered> EmbeddedFor(const std::string &logPath)
{
    // The ending test is case-sensitive, and "<=" rejects a path that is only ".nmea" with no
    // stem.
    static const std::string kLogEnding = ".nmea";
    if (logPath.size() <= kLogEnding.size() ||
        logPath.compare(logPath.size() - kLogEnding.size(), kLogEnding.size(), kLogEnding) != 0)
        return nullptr;
    const std::string stem = logPath.substr(0, logPath.size() - kLogEnding.size());
    // The log of a camera-letter pair ("..._0007F.MP4", "..._NF.MP4",
    // "..._F.MP4") drops the front's letter: the front clip carries the data.
    std::vector<std::string> clips;
    // 5 marks times 6 endings gives 30 candidates, all endings of one mark before the next mark:
    // stem "clip_0007" tries "clip_0007.MP4" through "clip_0007.avi", then "clip_0007F.MP4" and so
    // on. The first regular file ends the search, even when it carries no telemetry.
    for (const char *mark : {"", "F", "_F", "-F", " F"})
        for (const char *ending : kEmbeddedClipEndings)
            clips.push_back(stem + mark + ending);
    for (const std::string &clip : clips) {
        struct stat st;
        if (!IsRegular(clip, st))
            continue;
        // A changed size or modification time misses every entry, so a clip that was rewritten is
        // read again.
        const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
                // A hit moves to the front. Entries with empty text are kept as well, so a clip
                // without telemetry is not parsed again, but they still answer null.
                if ((*it)->clipPath == clip && (*it)->size == st.st_size && (*it)->mtimeNs == mtime) {
                    auto hit = *it;
                    g_kept.erase(it);
                    g_kept.push_front(hit);
                    return hit->text.empty() ? nullptr : hit;
                }
            }
        }
        // Read without the lock: another thread may read the same clip meanwhile, which only costs time.
        auto r = std::make_shared<Rendered>();
        r->clipPath = clip;
        r->size = st.st_size;
        r->mtimeNs = mtime;
        const embedded::EmbeddedTelemetry t = embedded::ReadEmbeddedTelemetry(clip);
        r->text = embedded::RenderLog(t);
        r->format = embedded::FormatName(t.format);
        r->dropped = t.dropped;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            // Cached even when the text is empty, for the reason given at the lookup above.
            g_kept.push_front(r);
            if (g_kept.size() > kKeptClips)
                g_kept.pop_back();
        }
        return r->text.empty() ? nullptr : r;
    }
    return nullptr;
}

} // namespace

bool ReadLog(const std::string &logPath, const std::function<bool(std::string_view)> &feed)
{
    struct stat st;
    // Any successful stat, even of a folder, hands the path to the file reader; the embedded text
    // is used only when nothing is at the path.
    if (::stat(logPath.c_str(), &st) == 0)
        return ReadInPieces(logPath, feed);
    const std::shared_ptr<const Rendered> r = EmbeddedFor(logPath);
    if (!r)
        return false;
    const std::string_view text = r->text;
    // Fed in 64 KiB pieces. When feed stops early the result is still true, because a source was
    // found.
    for (std::size_t at = 0; at < text.size(); at += 64 * 1024)
        if (!feed(text.substr(at, 64 * 1024)))
            break;
    return true;
}

bool EmbeddedLogAvailable(const std::string &logPath)
{
    struct stat st;
    return ::stat(logPath.c_str(), &st) != 0 && EmbeddedFor(logPath) != nullptr;
}

bool LogExists(const std::string &logPath)
{
    struct stat st;
    return ::stat(logPath.c_str(), &st) == 0 || EmbeddedFor(logPath) != nullptr;
}

EmbeddedLogInfo DescribeEmbeddedLog(const std::string &logPath)
{
    struct stat st;
    EmbeddedLogInfo info;
    // A file at the path leaves every field empty, which the header reads as "the log is a file".
    if (::stat(logPath.c_str(), &st) == 0)
        return info;
    if (const std::shared_ptr<const Rendered> r = EmbeddedFor(logPath)) {
        info.clipPath = r->clipPath;
        info.format = r->format;
        info.dropped = r->dropped;
    }
    return info;
}

LogProbe ProbeLog(const std::string &logPath)
{
    LogProbe probe;
    if (logPath.empty())
        return probe;
    // OpenLog records its reason in probe.refusal, and UniqueFd closes the descriptor when the
    // probe returns.
    const platform::UniqueFd fd(OpenLog(logPath, &probe.refusal));
    probe.readable = fd.get() >= 0;
    struct stat st;
    probe.present = ::stat(logPath.c_str(), &st) == 0;
    // No log beside the clip: the telemetry the clip carries stands in for it.
    if (!probe.readable && !probe.present && EmbeddedLogAvailable(logPath)) {
        probe.readable = true;
        probe.embedded = DescribeEmbeddedLog(logPath);
    }
    return probe;
}

} // namespace telemetry
