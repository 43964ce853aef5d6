// The export worker: progress with the time left, cancel from the owner's
// thread, one export at a time, and no callback after destruction.
#include "ExportTestSupport.h"

#include "export/ExportWorker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

using namespace exporter;
namespace fs = std::filesystem;

namespace {

// Collects what the worker's callbacks report from the worker's thread, and lets the test thread
// wait for it.
struct Results
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<double> fractions; // guarded by lock
    int niceness = -100;           // of the thread that reported progress; guarded by lock
    bool finished = false;         // guarded by lock
    ExportOutcome outcome;         // guarded by lock

    ExportWorker::Callbacks Callbacks()
    {
        ExportWorker::Callbacks c;
        c.progress = [this](double f, double) {
            std::lock_guard<std::mutex> hold(lock);
            fractions.push_back(f);
            // Records the niceness of the thread that made the call, so the test can tell it apart
            // from its own thread.
            niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            changed.notify_all();
        };
        c.finished = [this](const ExportOutcome &o) {
            std::lock_guard<std::mutex> hold(lock);
            outcome = o;
            finished = true;
            changed.notify_all();
        };
        return c;
    }
    bool WaitFinished()
    {
        std::unique_lock<std::mutex> hold(lock);
        // False if the worker has not finished within three minutes.
        return changed.wait_for(hold, std::chrono::minutes(3), [this] { return finished; });
    }
};

// The first four seconds side by side with a speed overlay.
ExportRequest Request(const std::vector<std::string> &clips, const std::string &out)
{
    ExportRequest r;
    r.clips = clips;
    r.output = out;
    r.from = 0;
    r.to = 4;
    r.layout = Layout::SideBySide;
    r.overlays.speed = true;
    return r;
}

} // namespace

TEST(ExportWorker, RunsToTheEndAwayFromTheCaller)
{
    exporttest::TempDir dir;
    const std::vector<std::string> clips = exporttest::MakeDrive(dir / "drive", 1, 4);
    ASSERT_EQ(clips.size(), 1u);
    Results results;
    ExportWorker worker;
    ASSERT_TRUE(worker.Start(Request(clips, dir / "a.mp4"), results.Callbacks()));
    // A second Start while the first export runs is refused, so b.mp4 is never made.
    EXPECT_FALSE(worker.Start(Request(clips, dir / "b.mp4"), results.Callbacks())) << "one at a time";
    ASSERT_TRUE(results.WaitFinished());
    std::lock_guard<std::mutex> hold(results.lock);
    EXPECT_EQ(results.outcome.status, ExportStatus::Done) << results.outcome.message;
    ASSERT_FALSE(results.fractions.empty());
    EXPECT_DOUBLE_EQ(results.fractions.back(), 1.0);
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    // The reporting thread runs at the niceness ExportNiceness derives from the caller's, which is
    // higher than the caller's own.
    EXPECT_EQ(results.niceness, ExportNiceness(own)) << "an export runs behind playback";
    EXPECT_GT(results.niceness, own);
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(fs::exists(dir / "a.mp4"));
    EXPECT_FALSE(fs::exists(dir / "b.mp4"));
}

TEST(ExportWorker, CancelFromTheOwnerRemovesTheOutput)
{
    exporttest::TempDir dir;
    const std::vector<std::string> clips = exporttest::MakeDrive(dir / "drive", 1, 4);
    ASSERT_EQ(clips.size(), 1u);
    fs::create_directory(dir / "out");
    Results results;
    ExportWorker worker;
    ASSERT_TRUE(worker.Start(Request(clips, dir / "out/a.mp4"), results.Callbacks()));
    {
        std::unique_lock<std::mutex> hold(results.lock);
        // Waits for the first progress report or for the end, so Cancel comes after the export has
        // started.
        results.changed.wait_for(hold, std::chrono::minutes(3),
                                 [&] { return results.finished || !results.fractions.empty(); });
    }
    worker.Cancel();
    ASSERT_TRUE(results.WaitFinished());
    {
        std::lock_guard<std::mutex> hold(results.lock);
        EXPECT_EQ(results.outcome.status, ExportStatus::Cancelled) << results.outcome.message;
    }
    // A cancelled export leaves nothing in the output folder.
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    // Destroyed while running: it stops and joins; nothing is left.
    {
        // Declared before the worker, so it is destroyed after the worker's destructor has stopped
        // and joined the export.
        Results late; // outlives the worker, whose last callback it takes
        ExportWorker doomed;
        ASSERT_TRUE(doomed.Start(Request(clips, dir / "out/b.mp4"), late.Callbacks()));
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}
