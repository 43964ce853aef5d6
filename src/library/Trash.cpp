/*
 * Moves a file into a desktop trash by rename alone. MoveToTrash checks the path, then choosePlace
 * picks the home trash when the file shares a file system with the data folder, or else a per-user
 * trash at that file system's top folder. It then claims a free name by creating the .trashinfo
 * file exclusively and renames the file to the matching name under files. When the rename fails,
 * the claimed info file is removed again. Helpers make the folders, build the info text,
 * percent-encode the path and number names that clash.
 */
#include "library/Trash.h"

#include "library/ClipNaming.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace library {

namespace {

std::string parentOf(const std::string &path)
{
    // Examples: "a" gives ".", "/x" gives "/", and "/a/b" gives "/a".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A folder that exists as a real folder (no link), made with `mode` when missing.
bool ensureFolder(const std::string &path, mode_t mode)
{
    // EEXIST is accepted here, and lstat then turns down a link or a non-folder that has the name.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes missing parents first by recursion. Unlike ensureFolder, an existing link to a folder is
// accepted.
bool ensureFolders(const std::string &path, mode_t mode)
{
    if (path.empty() || path == "/")
        return true;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    return ensureFolders(parentOf(path), mode) && ensureFolder(path, mode);
}

std::string dataHome()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored. With no absolute HOME the result is "/.local/share".
    if (xdg && xdg[0] == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    return std::string(home && home[0] == '/' ? home : "") + "/.local/share";
}

struct TrashPlace
{
    std::string folder; // holds files/ and info/
    // Empty for the home trash, which records absolute paths.
    std::string top;    // for a top-folder trash: paths are recorded relative to it
};

// The top folder of the file system holding `folder` (device `dev`).
std::string topFolderOf(std::string folder, dev_t dev)
{
    // Climbs while the parent is on the same device. With a card mounted at /media/card,
    // "/media/card/DCIM" stops at /media/card because /media is on another device.
    while (folder != "/") {
        const std::string up = parentOf(folder);
        struct stat st;
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev)
            break;
        folder = up;
    }
    return folder;
}

bool choosePlace(const std::string &path, dev_t fileDev, TrashPlace *place, std::string *error)
{
    const std::string home = dataHome() + "/Trash";
    // The parent must exist so that its device can be compared with the file's.
    if (!ensureFolders(parentOf(home), 0700)) {
        *error = "cannot make " + parentOf(home) + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::stat(parentOf(home).c_str(), &st) == 0 && st.st_dev == fileDev) {
        place->folder = home;
        if (ensureFolder(home, 0700))
            return true;
        *error = "cannot use the trash " + home;
        return false;
    }
    const std::string top = topFolderOf(parentOf(path), fileDev);
    const std::string uid = std::to_string(::getuid());
    const std::string shared = (top == "/" ? std::string() : top) + "/.Trash";
    struct stat sst;
    // The shared .Trash is used only as a real folder (lstat) with the sticky bit, and only if the
    // per-user folder inside it can be made.
    if (::lstat(shared.c_str(), &sst) == 0 && S_ISDIR(sst.st_mode) && (sst.st_mode & S_ISVTX) &&
        ensureFolder(shared + "/" + uid, 0700)) {
        place->folder = shared + "/" + uid;
    } else {
        // At the root the prefix is empty, which gives "/.Trash-UID".
        place->folder = (top == "/" ? std::string() : top) + "/.Trash-" + uid;
        if (!ensureFolder(place->folder, 0700)) {
            *error = "no trash on the file system of " + path;
            return false;
        }
    }
    place->top = top;
    return true;
}

// Retries after EINTR and continues after short writes. A write of 0 bytes counts as a failure so
// the loop cannot spin.
bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Moves without ever replacing a file already there.
int renameNoReplace(const std::string &from, const std::string &to)
{
    // RENAME_NOREPLACE fails with EEXIST if the target exists. EINVAL or ENOSYS mean the file
    // system or kernel lacks it, and the lstat-then-rename path below is used instead.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

} // namespace

// Example: "a b" gives "a%20b", and byte 0xC3 gives "%C3". Hex digits are upper case.
std::string EncodeTrashPath(std::string_view path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string TrashInfoText(std::string_view recordedPath, std::time_t deletedAt)
{
    std::tm local{};
    // Local time with no zone, in the format of the DeletionDate key.
    localtime_r(&deletedAt, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + EncodeTrashPath(recordedPath) + "\nDeletionDate=" + date + "\n";
}

// Examples with n 3: "clip.MP4" gives "clip.3.MP4", ".hidden" gives ".hidden.3" (a leading dot is
// not an ending), and "noext" gives "noext.3".
std::string TrashNameCandidate(std::string_view fileName, int n)
{
    if (n <= 1)
        return std::string(fileName);
    size_t dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        dot = fileName.size();
    std::string name(fileName.substr(0, dot));
    name.append(".").append(std::to_string(n)).append(fileName.substr(dot));
    return name;
}

TrashResult MoveToTrash(const std::string &absolutePath)
{
    TrashResult r;
    struct stat st;
    // lstat means a link is trashed itself, not the file it points to.
    if (absolutePath.empty() || absolutePath.front() != '/' || ::lstat(absolutePath.c_str(), &st) != 0) {
        r.error = absolutePath + ": " + (absolutePath.empty() || absolutePath.front() != '/'
                                             ? std::string("not an absolute path")
                                             : std::string(std::strerror(errno)));
        return r;
    }
    TrashPlace place;
    if (!choosePlace(absolutePath, st.st_dev, &place, &r.error))
        return r;
    const std::string files = place.folder + "/files", info = place.folder + "/info";
    if (!ensureFolder(files, 0700) || !ensureFolder(info, 0700)) {
        r.error = "cannot use the trash " + place.folder;
        return r;
    }
    // Example: with top "/media/card", "/media/card/DCIM/x" is recorded as "DCIM/x". With top "/",
    // only the leading slash is dropped.
    const std::string recorded = place.top.empty()   ? absolutePath
                                 : place.top == "/" ? absolutePath.substr(1)
                                                    : absolutePath.substr(place.top.size() + 1);
    // The time is taken once, so every candidate records the same date.
    const std::string text = TrashInfoText(recorded, std::time(nullptr));
    const std::string name(FileNameOf(absolutePath));
    // Candidates run from the plain name up to number 9999.
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = TrashNameCandidate(name, n);
        const std::string infoPath = info + "/" + candidate + ".trashinfo";
        // The info file claims the name; it is made new, never through a link.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // That info name is taken, so the next number is tried.
            if (errno == EEXIST)
                continue;
            r.error = infoPath + ": " + std::strerror(errno);
            return r;
        }
        const bool written = writeAll(fd, text);
        ::close(fd);
        const std::string target = files + "/" + candidate;
        if (written && renameNoReplace(absolutePath, target) == 0) {
            r.ok = true;
            r.trashedPath = target;
            r.infoPath = infoPath;
            return r;
        }
        // errno is saved before unlink can change it. A failed write is reported as EIO.
        const int why = written ? errno : EIO;
        ::unlink(infoPath.c_str());
        // A file of that name sits in files/ without info, so the next number is tried.
        if (why == EEXIST)
            continue; // a file of that name without its info
        r.error = absolutePath + ": " + std::strerror(why);
        return r;
    }
    r.error = absolutePath + ": no free name in the trash";
    return r;
}

} // namespace library
