// Runs one export at a time away from the caller's thread, with progress,
// the time left and cancel.
//
// Threads: the constructor, Start, Cancel and the destructor run on the
// owner's thread (the window's); RunExport and both callbacks run on the
// worker thread of this object, which hands them on (a queued call into the
// window). m_cancel is an atomic read by the export between pictures;
// m_running is an atomic set by Start and cleared by the worker just before
// `finished` is called. The destructor cancels and joins, so no callback runs
// once it has returned. The worker ("trivex-export") and the encoder threads
// it starts run 10 steps nicer than the thread that started it (at most 19):
// playback in the same window comes first, the export takes what is left.
#pragma once

#include "export/Exporter.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace exporter {

constexpr int ExportNiceness(int ownerNiceness) { return ownerNiceness + 10 < 19 ? ownerNiceness + 10 : 19; }

class ExportWorker
{
public:
    struct Callbacks
    {
        // Share done (0..1) and the seconds left by the rate so far (negative
        // while unknown). Called at most every 100 ms and at 1.0.
        std::function<void(double fraction, double secondsLeft)> progress;
        std::function<void(const ExportOutcome &outcome)> finished;
    };

    ExportWorker() = default;
    ~ExportWorker();
    ExportWorker(const ExportWorker &) = delete;
    ExportWorker &operator=(const ExportWorker &) = delete;

    // Starts `request`; false (and nothing started) while one still runs.
    bool Start(ExportRequest request, Callbacks callbacks);
    // Asks the running export to stop; it then removes its partial files and
    // reports ExportStatus::Cancelled. Any thread.
    void Cancel() { m_cancel = true; }
    // True from Start until just before `finished` is called. Any thread.
    bool Running() const { return m_running; }

private:
    std::thread m_thread;               // owner's thread only
    std::atomic<bool> m_cancel{false};  // set by any thread, read by the worker
    std::atomic<bool> m_running{false};
};

} // namespace exporter
