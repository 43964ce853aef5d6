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
namespace {

// Closes a directory stream on every path.
struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};

std::string joinPath(const std::string &folder, const std::string &name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

int ClipList::Add(const std::string &path, std::time_t lastWrite)
{
    std::string_view name = FileNameOf(path);
    if (!IsClipName(name))
        return -1;
    int row = ClipInsertIndexByNumbers(m_numbers, name);
    Entry entry{ClipEntryText(name, lastWrite), PathCount()};
    m_numbers.insert(m_numbers.begin() + row, SequenceNumber(entry.text));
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
    return Add(path, st.st_mtime);
}

int ClipList::AddFolder(const std::string &folder, std::string *error)
{
    // Opened by descriptor and read relative to it, so the working folder
    // stays where it is (a working folder on the card keeps it from being
    // unmounted).
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, DirCloser> dir(fd >= 0 ? ::fdopendir(fd) : nullptr);
    if (!dir) {
        int err = errno;
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = folder + ": " + std::strerror(err);
        ClearRows();
        return -1;
    }

    struct Found
    {
        std::string name;
        std::time_t lastWrite;
    };
    std::vector<Found> found;
    for (;;) {
        errno = 0; // readdir reports an error only through errno
        const dirent *item = ::readdir(dir.get());
        if (!item) {
            if (errno == 0)
                break;
            if (error)
                *error = folder + ": " + std::strerror(errno);
            ClearRows();
            return -1;
        }
        std::string name = item->d_name;
        if (!IsClipName(name))
            continue; // also skips "." and ".."
        struct stat st{};
        if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue; // dangling links, folders, devices
        found.push_back({std::move(name), st.st_mtime});
    }

    // Name order puts "x.MOV" before "xR.MOV"; equal numbers keep the order
    // they are added in.
    std::sort(found.begin(), found.end(),
              [](const Found &a, const Found &b) { return a.name < b.name; });
    ClearRows();
    for (const Found &file : found)
        Add(joinPath(folder, file.name), file.lastWrite);
    return static_cast<int>(found.size());
}

void ClipList::ClearRows()
{
    m_rows.clear();
    m_numbers.clear();
}

int ClipList::Remove(int row)
{
    if (row < 0 || row >= Count())
        return -1;
    m_rows.erase(m_rows.begin() + row);
    m_numbers.erase(m_numbers.begin() + row);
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
    for (int row = 0; row < Count(); ++row) {
        int index = m_rows[row].pathIndex;
        if (index >= 0 && index < PathCount() && m_paths[index] == path)
            return row;
    }
    return -1;
}

} // namespace library
