// The upload's worker thread: prepares the clip with the preparation program
// and posts it (the request body streamed as head, prepared copy, tail),
// reporting progress. One upload per user runs at a time (a lock beside the
// settings file); a second is refused with OtherUploadRunning.
//
// Threads: start(), cancel() and the getters are called by the owner (the
// user-interface thread); run() is the worker thread. The worker owns the
// private folder, the preparation program, the body file and the transfer,
// and frees them itself on every path. Shared fields are atomics (below); the
// owner never blocks on the worker except in join() and the destructor, which
// cancel first: the worker looks at the cancel request between blocks of at
// most 1 MiB and at every progress report, so they wait at most about a second.
#pragma once

#include "upload/ServiceSettings.h"

#include <atomic>
#include <string>
#include <thread>

namespace upload {

struct UploadJob
{
    std::string token;
    std::string title;    // the clip list's text of the entry
    std::string clipPath; // the clip's full path
    ServiceSettings settings;
    std::string preparerPath;           // the clip preparation program (clipsender)
    std::string iniFile = "setting.ini"; // its section "VIDEO" passes the clip to it
    std::string tempParent;             // where the private folder is made; empty: the temporary folder
};

enum class UploadOutcome {
    Running,       // not ended yet (or never started)
    Answered,      // the POST ended; status() holds the HTTP status, 0 when none arrived
    NotConfigured, // no https upload address or unusable header values: nothing was sent
    NoFolder,      // the private working folder could not be made
    StartFailed,   // the preparation program could not be started
    PrepareFailed, // it failed, reported failure, or left no copy
    BodyFailed,    // no boundary apart from the clip's bytes was found
    OtherUploadRunning, // another upload of this user runs (this process or another)
    Cancelled,
};

class UploadWorker
{
public:
    UploadWorker() = default;
    ~UploadWorker(); // cancels and joins
    UploadWorker(const UploadWorker &) = delete;
    UploadWorker &operator=(const UploadWorker &) = delete;

    // Starts a worker. False while the previous one has not ended.
    bool start(UploadJob job);
    // Asks the worker to stop: the preparation program is killed, a transfer aborted.
    void cancel() { m_cancel = true; }
    // A worker was started and has not ended.
    bool busy() const { return m_busy; }
    bool transferring() const { return m_transferring; }
    // Bytes sent / bytes to send, 0 while the total is unknown.
    double progress() const { return m_progress; }
    // The folder the program runs in could not be read when this worker
    // started (the upload goes on: it works in its private folder).
    bool workingFolderUnreadable() const { return m_workingFolderUnreadable; }
    // Valid once busy() is false.
    UploadOutcome outcome() const { return m_outcome; }
    long status() const { return m_status; }
    // Waits for the worker to end (tests, shutdown).
    void join();

private:
    void run(UploadJob job);
    UploadOutcome prepareAndSend(const UploadJob &job, const std::string &folder);

    std::thread m_thread;
    std::atomic<bool> m_busy{false};         // written by start() (true) and the worker (false, last)
    std::atomic<bool> m_cancel{false};       // written by the owner, read by the worker
    std::atomic<bool> m_transferring{false}; // written by the worker
    std::atomic<double> m_progress{0.0};     // written by the worker
    std::atomic<bool> m_workingFolderUnreadable{false}; // written by the worker
    std::atomic<UploadOutcome> m_outcome{UploadOutcome::Running}; // written by the worker before m_busy
    std::atomic<long> m_status{0};                                // written by the worker before m_busy
};

} // namespace upload
