/*
 * Keeps the clip rows as three vectors. m_rows and m_keys change together, position for position,
 * so a row's ClipOrderKey is at hand without reparsing its name. m_paths only grows, and each row
 * points into it by pathIndex. Add and SetScan place rows by key through ClipInsertIndexByKeys;
 * AddFile and AddFolder first read a time and protected flag, or a folder scan, from the file
 * system and then hand over to them. Remove and ClearRows drop rows and keys together, and the
 * paths are dropped only when Remove empties the list.
 */
#include "library/ClipList.h"

#include "library/ClipNaming.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace library {

int ClipList::Add(const std::string &path, std::time_t lastWrite, bool protectedRecording)
{
    std::string_view name = FileNameOf(path);
    if (!IsClipName(name))
        return -1;
    const ClipOrderKey key = OrderKeyOf(path);
    int row = ClipInsertIndexByKeys(m_keys, key);
    // The path is appended last, at index PathCount(), so the entry takes that index now.
    Entry entry{ClipEntryText(name, lastWrite), PathCount(), protectedRecording, lastWrite};
    if (protectedRecording)
        entry.text += kProtectedMark;
    // Key and row go in at the same position so m_keys stays parallel to m_rows for the next
    // ClipInsertIndexByKeys.
    m_keys.insert(m_keys.begin() + row, key);
    m_rows.insert(m_rows.begin() + row, std::move(entry));
    m_paths.push_back(path);
    return row;
}

int ClipList::AddFile(const std::string &path)
{
    if (!IsClipName(FileNameOf(path)))
        return -1;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // "/a/Event/x.MOV" gives folder "Event"; a bare file name gives an empty folder, which no
    // protected name matches.
    const size_t slash = path.rfind('/');
    const std::string_view folder =
        slash == std::string::npos ? std::string_view() : FileNameOf(std::string_view(path).substr(0, slash));
    return Add(path, st.st_mtime, IsProtectedFolder(folder));
}

int ClipList::AddFolder(const std::string &folder, std::string *error)
{
    const FolderScan scan = ScanClipFolder(folder);
    if (!scan.ok) {
        if (error)
            *error = scan.error;
        ClearRows();
        return -1;
    }
    return SetScan(scan);
}

int ClipList::SetScan(const FolderScan &scan)
{
    const size_t n = scan.clips.size();
    std::vector<ClipOrderKey> keys;
    keys.reserve(n);
    for (const FoundClip &clip : scan.clips)
        keys.push_back(OrderKeyOf(clip.path));

    // Adding one by one keeps the rows sorted by key as long as every clip
    // that goes to the top has a key no greater than the rows before it;
    // then the result is a sort: equal keys put top clips first, the last
    // added first, then the others in the order added.
    bool sorted = true;
    // lowest is the smallest key so far. Add puts a top clip at row 0, which keeps the order only
    // if that clip is <= this key.
    const ClipOrderKey *lowest = nullptr;
    for (const ClipOrderKey &key : keys) {
        if (key.top && lowest && !(key <= *lowest)) {
            sorted = false;
            break;
        }
        if (!lowest || key < *lowest)
            lowest = &key;
    }
    std::vector<int> order;
    order.reserve(n);
    if (sorted) {
        for (size_t i = 0; i < n; ++i)
            order.push_back(static_cast<int>(i));
        // On ties, top keys come first, the later scan index first among them, then non-top keys
        // in scan order. For example, equal keys at scan 0 (non-top), 1 and 2 (top) come out 2, 1,
        // 0.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const ClipOrderKey &ka = keys[a], &kb = keys[b];
            if (ka < kb || kb < ka)
                return ka < kb;
            if (ka.top != kb.top)
                return ka.top;
            return ka.top && a > b;
        });
    } else {
        // Odd names (a top clip numbered above earlier rows): add in turn.
        std::vector<ClipOrderKey> rowKeys;
        for (size_t i = 0; i < n; ++i) {
            const int row = ClipInsertIndexByKeys(rowKeys, keys[i]);
            rowKeys.insert(rowKeys.begin() + row, keys[i]);
            order.insert(order.begin() + row, static_cast<int>(i));
        }
    }

    ClearRows();
    // Earlier paths stay, so clip i of the scan gets index firstIndex + i, matching the appends
    // below.
    const int firstIndex = PathCount();
    m_rows.reserve(n);
    m_keys.reserve(n);
    for (int i : order) {
        const FoundClip &clip = scan.clips[i];
        Entry entry{ClipEntryText(FileNameOf(clip.path), clip.lastWrite), firstIndex + i, clip.protectedRecording,
                    clip.lastWrite};
        if (clip.protectedRecording)
            entry.text += kProtectedMark;
        m_rows.push_back(std::move(entry));
        m_keys.push_back(keys[i]);
    }
    for (const FoundClip &clip : scan.clips)
        m_paths.push_back(clip.path);
    return static_cast<int>(n);
}

void ClipList::ClearRows()
{
    m_rows.clear();
    m_keys.clear();
}

int ClipList::Remove(int row)
{
    if (row < 0 || row >= Count())
        return -1;
    m_rows.erase(m_rows.begin() + row);
    m_keys.erase(m_keys.begin() + row);
    if (m_rows.empty()) {
        m_paths.clear();
        return -1;
    }
    return row > 0 ? row - 1 : 0;
}

std::optional<std::string> ClipList::PathAt(int row) const
{
    if (row < 0 || row >= Count())
        return std::nullopt;
    return PathOfIndex(m_rows[row].pathIndex);
}

std::optional<std::string> ClipList::PathOfIndex(int pathIndex) const
{
    if (pathIndex < 0 || pathIndex >= PathCount())
        return std::nullopt;
    return m_paths[pathIndex];
}

int ClipList::RowOfPath(std::string_view path) const
{
    // A row whose path index is out of range is skipped.
    for (int row = 0; row < Count(); ++row) {
        int index = m_rows[row].pathIndex;
        if (index >= 0 && index < PathCount() && m_paths[index] == path)
            return row;
    }
    return -1;
}

} // namespace library
