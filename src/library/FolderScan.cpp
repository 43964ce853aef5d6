/*
 * Walks a folder tree through descriptors to collect clip files. ScanClipFolder opens the root,
 * and a Scanner reads each folder's entries, records the regular files whose names IsClipName
 * accepts, and collects subfolders to visit in name order once the folder's own entries are done.
 * The protected flag is passed down to every level below. Counts kept in the shared FolderScan
 * feed the progress reports, and the cancel flag stops the walk between entries. FolderScanWorker
 * numbers each request and gives it to a LatestRequestWorker job, which runs the scan, limits how
 * often progress is sent and posts the result unless the scan was cancelled.
 */
#include "library/FolderScan.h"

#include "library/ClipNaming.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace library {
namespace {

struct DirCloser
{
    // closedir also closes the descriptor that fdopendir took over.
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens a folder by descriptor; with `noFollow` a link is refused.
DirHandle openFolder(int at, const char *path, bool noFollow, int *err)
{
    // O_DIRECTORY fails on anything that is not a folder. O_NOFOLLOW makes a link as the last path
    // part fail.
    const int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        *err = errno;
        return nullptr;
    }
    DirHandle dir(::fdopendir(fd));
    // If fdopendir fails, the descriptor is still ours and is closed here. On success the DIR owns
    // it.
    if (!dir) {
        *err = errno;
        ::close(fd);
    }
    return dir;
}

// Examples: ("a", "x") gives "a/x", ("a/", "x") gives "a/x", and ("", "x") gives "x".
std::string join(const std::string &folder, const std::string &name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

struct Scanner
{
    const std::atomic<bool> *cancel;
    // A reference: the Scanner must not outlive the caller's function object.
    const std::function<void(const ScanProgress &)> &progress;
    FolderScan &scan;
    // Counts entries across the whole scan, not per folder.
    int entries = 0;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    void report()
    {
        if (progress)
            progress({scan.folders, static_cast<int>(scan.clips.size())});
    }

    // Reads one open folder; false when readdir failed.
    bool read(DIR *dir, const std::string &path, int depth, bool protectedFolder, int *err)
    {
        // The folder is counted and reported when reading starts, so each folder gives at least
        // one progress call.
        ++scan.folders;
        report();
        // Subfolders are collected and visited only after readdir is done, so they can be sorted.
        // Each level keeps at most one parent DIR open.
        std::vector<std::pair<std::string, bool>> subfolders; // name, protected
        for (;;) {
            if (cancelled()) {
                scan.cancelled = true;
                // Cancelling is not a read failure: true is returned, and clips keeps what was
                // found so far.
                return true;
            }
            errno = 0; // readdir reports an error only through errno
            const dirent *item = ::readdir(dir);
            if (!item) {
                if (errno == 0)
                    break;
                *err = errno;
                return false;
            }
            // Every 256th entry counted across all folders, not within each one.
            if (++entries % 256 == 0)
                report();
            const char *name = item->d_name;
            if (IsClipName(name)) { // also skips "." and ".."
                struct stat st
                {
                };
                // Flags 0 follow links, so a link to a regular clip file is recorded like the file
                // itself.
                if (::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
                    scan.clips.push_back({join(path, name), st.st_mtime, protectedFolder});
                    continue;
                }
                // A folder with a clip's name may still hold clips.
            }
            // The root is depth 0. Folders at kMaxScanDepth are read, but their subfolders are
            // not. Names starting with '.' also cover "." and "..".
            if (depth >= kMaxScanDepth || name[0] == '.')
                continue;
            // A link reports DT_LNK, not DT_DIR, so a link to a folder is never entered.
            bool folder = item->d_type == DT_DIR;
            if (item->d_type == DT_UNKNOWN) {
                struct stat st
                {
                };
                // AT_SYMLINK_NOFOLLOW keeps the no-links rule when the file system gives no
                // d_type.
                folder = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (folder)
                subfolders.emplace_back(name, protectedFolder || IsProtectedFolder(name));
        }
        // Pairs sort by name first, so subfolders are visited in name order.
        std::sort(subfolders.begin(), subfolders.end());
        for (const auto &[name, isProtected] : subfolders) {
            int subErr = 0;
            // noFollow refuses a link even if one replaced the folder after it was listed. subErr
            // is dropped, so an unreadable subfolder is just passed over.
            DirHandle sub = openFolder(::dirfd(dir), name.c_str(), true, &subErr);
            if (sub)
                read(sub.get(), join(path, name), depth + 1, isProtected, &subErr);
            // Stops at once when a deeper level saw the cancel.
            if (scan.cancelled)
                return true;
        }
        return true;
    }
};

} // namespace

FolderScan ScanClipFolder(const std::string &root, const std::atomic<bool> *cancel,
                          const std::function<void(const ScanProgress &)> &progress)
{
    FolderScan scan;
    scan.root = root;
    int err = 0;
    // Opened by descriptor and read relative to it, so the working folder
    // stays where it is (a working folder on the card keeps it from being
    // unmounted). The opened folder itself may be a link.
    DirHandle dir = openFolder(AT_FDCWD, root.empty() ? "." : root.c_str(), false, &err);
    if (!dir) {
        scan.error = root + ": " + std::strerror(err);
        return scan;
    }
    // Trailing slashes are dropped so that "/card/LOCKED/" still yields the name LOCKED. size > 1
    // keeps "/" intact.
    std::string_view own = root;
    while (own.size() > 1 && own.back() == '/')
        own.remove_suffix(1);
    Scanner scanner{cancel, progress, scan};
    // Only a readdir failure in the root itself fails the scan. The partial clips are then
    // discarded.
    if (!scanner.read(dir.get(), root, 0, IsProtectedFolder(FileNameOf(own)), &err)) {
        scan.error = root + ": " + std::strerror(err);
        scan.clips.clear();
        return scan;
    }
    scan.ok = true;
    // Name order puts "x.MOV" before "xR.MOV"; the path settles equal names
    // ("Front/x.MP4" before "Rear/x.MP4").
    std::sort(scan.clips.begin(), scan.clips.end(), [](const FoundClip &a, const FoundClip &b) {
        const std::string_view na = FileNameOf(a.path), nb = FileNameOf(b.path);
        // Equal file names fall back to the full path.
        return na != nb ? na < nb : a.path < b.path;
    });
    return scan;
}

std::string ScanProgressText(const std::string &root, const ScanProgress &progress)
{
    return "Looking for clips in " + root + ": " + std::to_string(progress.clips) + " found";
}

std::string NoClipsFoundText(const std::string &folder)
{
    return "No clips found in " + folder + "; clips may be in a subfolder such as DCIM";
}

FolderScanWorker::FolderScanWorker(PostProgress postProgress, PostResult postResult)
    : m_postProgress(std::move(postProgress)), m_postResult(std::move(postResult)),
      m_worker([this](std::pair<std::uint64_t, std::string> request, auto &job) {
          // request.first is the number that Start returned.
          const std::uint64_t number = request.first; // a plain name: lambdas below capture it
          const std::string &root = request.second;
          // last starts at now, so the first progress is posted only after 100 ms have passed.
          auto last = std::chrono::steady_clock::now();
          FolderScan scan = ScanClipFolder(root, &job.Cancelled(), [&](const ScanProgress &p) {
              const auto now = std::chrono::steady_clock::now();
              // Calls closer than 100 ms to the last posted one are dropped, for example a report
              // 50 ms after it.
              if (now - last < std::chrono::milliseconds(100))
                  return;
              last = now;
              job.Post([&] { m_postProgress(number, p); });
          });
          // A cancelled scan posts nothing, so the owner receives neither a result nor an error
          // for it.
          if (!scan.cancelled)
              job.Post([&] { m_postResult(number, std::move(scan)); });
      })
{
}

FolderScanWorker::~FolderScanWorker()
{
    // Stop runs in the body, while m_postProgress and m_postResult still exist, so a running job
    // cannot call into destroyed callbacks.
    m_worker.Stop();
}

std::uint64_t FolderScanWorker::Start(const std::string &root)
{
    // Pre-increment makes the numbers start at 1; 0 is never returned.
    const std::uint64_t number = ++m_lastNumber;
    m_worker.Request({number, root});
    return number;
}

void FolderScanWorker::Cancel()
{
    m_worker.Cancel();
}

} // namespace library
