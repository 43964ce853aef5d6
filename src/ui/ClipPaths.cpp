/*
 * Sorts paths with stat and access, finds which folder of a drop counts, and builds the list of
 * files Delete File moves from the clip's recording and its GPS log.
 */
#include "ui/ClipPaths.h"

#include "library/ClipNaming.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace trivex {

PathTriage TriagePath(const std::string &path)
{
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder; the errno text becomes the
    // problem shown.
    if (::stat(path.c_str(), &st) != 0)
        return {PathKind::Unusable, std::strerror(errno)};
    if (S_ISDIR(st.st_mode))
        return {PathKind::Folder, {}};
    if (!S_ISREG(st.st_mode))
        return {PathKind::Unusable, "not a file or folder"};
    // Readability is checked only once the path is known to be a regular file.
    if (::access(path.c_str(), R_OK) != 0)
        return {PathKind::Unusable, std::strerror(errno)};
    return {PathKind::File, {}};
}

std::optional<std::size_t> LastFolder(const std::vector<std::string> &paths)
{
    std::optional<std::size_t> last;
    // Each folder overwrites the last one found, so the last wins; no folder gives nullopt.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        struct stat st;
        if (::stat(paths[i].c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            last = i;
    }
    return last;
}

std::vector<std::string> RecordingFilesToTrash(const std::string &clip)
{
    const library::RecordingFiles rec = library::FindRecording(clip);
    std::vector<std::string> files;
    // Empty slots and repeats are skipped, for example when the front file is the clip itself.
    for (const std::string *p : {&rec.front, &rec.rear, &rec.interior})
        if (!p->empty() && std::find(files.begin(), files.end(), *p) == files.end())
            files.push_back(*p);
    if (std::find(files.begin(), files.end(), clip) == files.end())
        files.insert(files.begin(), clip);
    const std::string log = library::GpsLogPathFor(clip);
    struct stat st;
    // lstat does not follow links, so a link to a log is not S_ISREG and stays out of the list.
    if (!log.empty() && ::lstat(log.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        files.push_back(log);
    return files;
}

} // namespace trivex
