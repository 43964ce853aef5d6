// The upload's worker thread: prepares the clip with the preparation program,
// writes the request body and posts it, reporting progress.
//
// Threads: start(), cancel() and the getters are called by the owner (the
// user-interface thread); run() is the worker thread. The worker owns the
// private folder, the preparation program, the body file and the transfer,
// and frees them itself on every path. Shared fields are atomics (below); the
// owner never blocks on the worker except in join() and the destructor, which
// cancel first, so they wait at most about a second.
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
    BodyFailed,    // the request body could not be written whole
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
    std::atomic<UploadOutcome> m_outcome{UploadOutcome::Running}; // written by the worker before m_busy
    std::atomic<long> m_status{0};                                // written by the worker before m_busy
};

} // namespace upload
