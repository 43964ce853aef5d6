// Finding the clips of a folder as cameras lay out their cards: the folder
// and its subfolders down to kMaxScanDepth levels (so a user may open the
// card's root, DCIM or the clips' own folder), never through a link to a
// folder, never into hidden folders ("." first). Links to clip files are
// followed, as a file chosen by hand would be. Clips under an event or
// locked folder (IsProtectedFolder, the opened folder's own name included)
// are protected recordings.
//
// ScanClipFolder is a plain function for any thread. FolderScanWorker runs it
// away from the user-interface thread:
// Threads: the constructor, Start, Cancel and the destructor run on the
// owner's thread; the worker (platform::LatestRequestWorker) runs the scans
// on its thread, and the scan polls its cancel flag between directory
// entries. Progress and results go to their callbacks on that thread under
// the worker's lock, so none is posted once Cancel or the destructor has
// returned, nor for a scan that a later Start replaced; the
// callbacks hand them to the owner's thread (a queued call), never run
// window code there and then. Each scan carries the number Start returned,
// so the owner can also drop what was queued before it cancelled.
#pragma once

#include "platform/LatestRequestWorker.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace library {

inline constexpr int kMaxScanDepth = 4; // levels of subfolders below the opened one

struct FoundClip
{
    std::string path; // folder + "/" + relative path
    std::time_t lastWrite = 0;
    bool protectedRecording = false;
};

struct FolderScan
{
    std::string root;
    bool ok = false;              // false: the root could not be read (see error)
    bool cancelled = false;       // stopped early; clips holds what was found so far
    std::string error;            // "ROOT: reason" when !ok
    std::vector<FoundClip> clips; // in file-name order (then path), see ScanClipFolder
    int folders = 0;              // folders read
};

struct ScanProgress
{
    int folders = 0;
    int clips = 0;
};

// Scans `root`. Clips come sorted by file name, then by path, so a front
// clip comes before its twins and a folder's order does not depend on the
// directory's. `cancel` (may be null) is polled between entries;
// `progress` (may be empty) is called every 256 entries and per folder.
// A subfolder that cannot be read is passed over; only the root failing
// makes the scan fail. Never changes the process's working folder.
FolderScan ScanClipFolder(const std::string &root, const std::atomic<bool> *cancel = nullptr,
                          const std::function<void(const ScanProgress &)> &progress = {});

// What the window says while a scan runs: "Looking for clips in ROOT: N found".
std::string ScanProgressText(const std::string &root, const ScanProgress &progress);
// What it says when a folder and its subfolders hold no clips.
std::string NoClipsFoundText(const std::string &folder);

class FolderScanWorker
{
public:
    using PostProgress = std::function<void(std::uint64_t scan, ScanProgress)>;
    using PostResult = std::function<void(std::uint64_t scan, FolderScan)>;

    // postProgress is called at most every 100 ms while a scan runs.
    FolderScanWorker(PostProgress postProgress, PostResult postResult);
    // Cancels a running scan and waits for the worker; nothing is posted after.
    ~FolderScanWorker();
    FolderScanWorker(const FolderScanWorker &) = delete;
    FolderScanWorker &operator=(const FolderScanWorker &) = delete;

    // Starts scanning root, cancelling a scan that runs or waits. Returns the
    // scan's number (1, 2, ...), which its progress and result carry.
    std::uint64_t Start(const std::string &root);
    // Cancels the running or waiting scan: its result is not posted.
    void Cancel();

private:
    PostProgress m_postProgress;
    PostResult m_postResult;
    std::uint64_t m_lastNumber = 0; // owner's thread only
    platform::LatestRequestWorker<std::pair<std::uint64_t, std::string>> m_worker;
};

} // namespace library
