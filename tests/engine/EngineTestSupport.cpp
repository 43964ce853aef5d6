/*
 * Support code for running the engine headless under GoogleTest. A global environment switches SDL
 * to dummy drivers and limits FFmpeg logging to errors before any test runs, and it owns a scratch
 * folder that is created on first use for generated clips and released after all tests. TestHost
 * receives the engine's callbacks and records events, time reports and messages under one mutex,
 * then wakes waiting test threads through a condition variable. EngineRunner runs the engine on
 * its own thread and stops and joins it. The free helpers build clips and reduce time reports to
 * the sequence of frames shown.
 */
#include "EngineTestSupport.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace enginetest {
namespace {
// Headless: the dummy video and audio drivers run the engine's own code
// paths without a display or a sound card.
class HeadlessEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Removing any inherited channel setting keeps a value from the shell from reaching the
        // engine's audio setup.
        unsetenv("SDL_AUDIO_CHANNELS");
        av_log_set_level(AV_LOG_ERROR);
    }
    // Releasing the folder here ties its lifetime to the whole test program rather than to any one
    // test.
    void TearDown() override { scratch().reset(); }
    static std::unique_ptr<testsupport::ScratchFolder> &scratch()
    {
        // A function-local static exists on first call, whatever order other files' statics are
        // initialized in.
        static std::unique_ptr<testsupport::ScratchFolder> dir;
        return dir;
    }
};
// Registration runs during static initialization, so it happens before any test starts; GoogleTest
// takes ownership of the environment.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

std::string scratchDir()
{
    std::unique_ptr<testsupport::ScratchFolder> &dir = HeadlessEnvironment::scratch();
    // The folder is rebuilt when it is missing or not ok, so a failed creation is tried again on
    // the next call.
    if (!dir || !dir->ok())
        dir = std::make_unique<testsupport::ScratchFolder>("trivex-engine");
    return dir->path();
}
} // namespace

void TestHost::record(Ev e)
{
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(e);
    }
    // Notifying after the lock is released means woken waiters do not block at once on the mutex.
    m_cond.notify_all();
}

void TestHost::OnEngineMediaInfo(float frameRate)
{
    m_frameRate = frameRate;
    record(Ev::MediaInfo);
}

void TestHost::OnEngineTime(int total, int current, int, int)
{
    // The first time report marks the host as playing.
    if (m_status == PlayState::Idle)
        m_status = PlayState::Playing;
    TimeReport r;
    r.total = total;
    r.current = current;
    r.when = std::chrono::steady_clock::now();
    // With frame reading on, the picture is copied as 3 bytes per pixel, so 320x240 needs 230400
    // bytes; if the snapshot fails, the report keeps its default frame.
    if (readFrames) {
        int w, h;
        engine_video_size(&w, &h);
        m_snap.resize(static_cast<size_t>(w) * h * 3);
        if (engine_snapshot_bgr(m_snap.data(), m_snap.size()))
            r.frame = trivex::mediagen::ReadFrameIndexRgb(m_snap.data(), w * 3, w, h, 3,
                                                          trivex::mediagen::PixelOrder::Bgr, true);
    }
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(Ev::Time);
        m_reports.push_back(r);
    }
    m_cond.notify_all();
}

void TestHost::OnEngineFinished(EndReason reason)
{
    const EngineStats st = engine_final_stats();
    {
        std::lock_guard lock(m_mutex);
        m_statsAtStop = st;
    }
    m_endReason = static_cast<int>(reason);
    record(Ev::Finished);
}

// Messages send no notification, so a waiter only rechecks its predicate when an event or report
// arrives.
void TestHost::OnEngineMessage(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back(text);
}

bool TestHost::waitFor(const std::function<bool()> &pred, double seconds)
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked under the lock before waiting and after each wake, so this returns
    // true at once if it already holds, and otherwise returns its value at the timeout.
    return m_cond.wait_for(lock, std::chrono::duration<double>(seconds), pred);
}

bool TestHost::waitFinished(double seconds)
{
    return waitFor([&] { return std::count(m_events.begin(), m_events.end(), Ev::Finished) > 0; }, seconds);
}

bool TestHost::waitFrame(int frame, double seconds)
{
    // Only the latest report is compared, and any frame at or past the target counts.
    return waitFor([&] { return !m_reports.empty() && m_reports.back().frame >= frame; }, seconds);
}

std::vector<Ev> TestHost::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<TimeReport> TestHost::reports() const
{
    std::lock_guard lock(m_mutex);
    return m_reports;
}

std::vector<std::string> TestHost::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

int TestHost::count(Ev e) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count(m_events.begin(), m_events.end(), e));
}

int TestHost::lastFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_reports.empty() ? -1 : m_reports.back().frame;
}

size_t TestHost::reportCount() const
{
    std::lock_guard lock(m_mutex);
    return m_reports.size();
}

EngineStats TestHost::statsAtStop() const
{
    std::lock_guard lock(m_mutex);
    return m_statsAtStop;
}

// Reserved on the starting thread, as the video host does, so that a stop
// issued right after the start ends this run.
EngineRunner::EngineRunner(TestHost &host)
    : m_thread([&host, run = engine_reserve_run()] { engine_run(&host, run); })
{
}

EngineRunner::~EngineRunner()
{
    // After finish has joined, the thread is no longer joinable, so only an unfinished run is
    // stopped here.
    if (m_thread.joinable()) {
        engine_stop();
        m_thread.join();
    }
}

bool EngineRunner::finish(TestHost &host, double seconds)
{
    const bool ok = host.waitFinished(seconds);
    // Stopping on timeout lets the join below return instead of hanging.
    if (!ok)
        engine_stop();
    m_thread.join();
    return ok;
}

EngineSettings quietSettings()
{
    EngineSettings s;
    s.showStatus = false;
    return s;
}

std::string makeClip(const std::string &name, const trivex::mediagen::ClipOptions &options)
{
    const std::string path = scratchDir() + "/" + name;
    std::string error;
    // A failed write is recorded as a test failure, but the path is still returned.
    EXPECT_TRUE(trivex::mediagen::WriteClip(path, options, &error)) << error;
    return path;
}

std::vector<int> shownFrames(const std::vector<TimeReport> &reports)
{
    // A forced refresh shows the same picture again; it counts once.
    std::vector<int> frames;
    // Reports with frames 3, 3, 4 give 3, 4.
    for (const auto &r : reports)
        if (frames.empty() || frames.back() != r.frame)
            frames.push_back(r.frame);
    return frames;
}

int firstJump(const std::vector<int> &frames, size_t start)
{
    // Scanning starts at index 1 at least, because index 0 has no predecessor; for frames 0, 1, 2,
    // 5, 6 this returns 3, and -1 when every step is one.
    for (size_t i = std::max<size_t>(start, 1); i < frames.size(); i++)
        if (frames[i] != frames[i - 1] + 1)
            return static_cast<int>(i);
    return -1;
}

} // namespace enginetest
