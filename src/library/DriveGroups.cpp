/*
 * Gathers a clip's time-stamped neighbours and splits them into drives. TimedSiblings lists the
 * folder that holds a path, keeps the visible names that pass the filter and carry a NameTime, and
 * sorts them by start time, then by path. DriveAround takes that sorted list and walks out from
 * one index in both directions. It joins neighbours while the gap from one clip's end to the next
 * clip's start stays within kDriveGapSeconds.
 */
#include "library/DriveGroups.h"

#include "library/ClipNaming.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace library {

std::vector<TimedFile> TimedSiblings(const std::string &path,
                                     const std::function<bool(std::string_view name)> &accept)
{
    std::vector<TimedFile> files;
    const size_t slash = path.rfind('/');
    // dir keeps its trailing slash, so dir + name is a full path. An empty dir means the path had
    // no folder part: the current folder is read and the names stay bare.
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::unique_ptr<DIR, int (*)(DIR *)> folder(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!folder)
        return files;
    while (const dirent *item = ::readdir(folder.get())) {
        const std::string_view name = item->d_name;
        if (name.empty() || name[0] == '.' || !accept(name))
            continue;
        if (const std::optional<std::int64_t> start = NameTime(name))
            files.push_back({dir + std::string(name), *start});
    }
    std::sort(files.begin(), files.end(), [](const TimedFile &a, const TimedFile &b) {
        // Ties on start are broken by path, so the result does not depend on the order readdir
        // returns.
        return a.start != b.start ? a.start < b.start : a.path < b.path;
    });
    return files;
}

std::pair<size_t, size_t> DriveAround(const std::vector<TimedFile> &files, size_t at,
                                      const std::function<std::int64_t(size_t)> &seconds)
{
    // An index past the end gives the pair {at, at} without reading files.
    if (at >= files.size())
        return {at, at};
    const auto joins = [&](size_t earlier) {
        // Example: a file starting at 1000 that lasts 60 seconds ends at 1060. A next start of
        // 1180 (a gap of 120) joins, but 1181 does not. Overlapping clips give a negative gap and
        // always join.
        return files[earlier + 1].start - (files[earlier].start + seconds(earlier)) <= kDriveGapSeconds;
    };
    size_t first = at, last = at;
    while (first > 0 && joins(first - 1))
        --first;
    while (last + 1 < files.size() && joins(last))
        ++last;
    return {first, last};
}

} // namespace library
