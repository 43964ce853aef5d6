// The playback session against a scripted video host and window: notices go
// through a queue that the session's own waits pump, as the window's queue
// does, so handlers run inside the waits exactly where they would.
#include "ui/PlaybackSession.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace trivex;

namespace {

class World : public PlayerPort, public SessionView
{
public:
    World() : session(*this, *this) {}

    // ---- the engine, as the host reports it --------------------------------
    // Posts the notices of a run that shows `seconds` seconds of a clip.
    void playSeconds(int from, int to)
    {
        mediaInfo = true; // the clip opened
        for (int s = from; s <= to; ++s)
            post([this, s] { session.OnTime(total, s); });
    }
    // The run ends by itself (the clip ran out, or could not be opened).
    void engineEnds(bool reachedEnd)
    {
        status = PlayState::Idle;
        running = false;
        post([this] { session.OnClosed(); });
        if (reachedEnd)
            post([this] { session.OnReachedEnd(); });
    }
    void post(std::function<void()> f) { queue.push_back(std::move(f)); }
    void drain()
    {
        while (!queue.empty()) {
            auto f = std::move(queue.front());
            queue.pop_front();
            f();
        }
    }

    // PlayerPort
    PlayState PlayStatus() const override { return status; }
    void SetPlayStatus(PlayState s) override { status = s; }
    bool RunActive() const override { return running; }
    bool MediaInfoSeen() const override { return mediaInfo; }
    void ClearReachedEnd() override { ++reachedEndCleared; }
    void ResetClipLength() override { ++lengthResets; }
    bool Start(const std::string &path) override
    {
        started.push_back(path);
        running = true;
        status = PlayState::Idle;
        enginePaused = false;
        mediaInfo = false;
        if (unplayable.count(path))
            engineEnds(false);
        return true;
    }
    void Stop() override
    {
        ++stops;
        if (running) // the engine ends its run a little later
            engineEnds(false);
    }
    void TogglePause() override
    {
        ++toggles;
        status = status == PlayState::Playing ? PlayState::Paused : status == PlayState::Paused ? PlayState::Idle : status;
        enginePaused = !enginePaused; // the engine's toggle also ends a step under way
        stepUnderWay = false;
    }
    void Seek(int second) override { seeks.push_back(second); }
    void PrepareNext(const std::string &path) override { prepared.push_back(path); }
    void StepFrame() override
    {
        ++steps;
        enginePaused = false; // runs until the next picture, then holds
        stepUnderWay = true;
    }
    bool EnginePaused() const override { return running && enginePaused; }
    void ResumeEngine() override
    {
        ++engineResumes;
        if (status == PlayState::Idle)
            enginePaused = false;
    }

    // SessionView
    int SelectedRow() const override { return selected; }
    bool SelectRow(int row) override
    {
        if (row < 0 || row >= static_cast<int>(rows.size()))
            return false;
        selected = row;
        return true;
    }
    std::optional<std::string> PathAt(int row) const override
    {
        if (row < 0 || row >= static_cast<int>(rows.size()) || rows[row].empty())
            return std::nullopt;
        return rows[row];
    }
    int RowOfPath(const std::string &path) const override
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == path)
                return static_cast<int>(i);
        return -1;
    }
    std::string EntryText(int row) const override { return "entry " + std::to_string(row); }
    void MarkPlayingRow(int row) override { markedRow = row; }
    void ShowPlayButton(bool pause) override { pauseImages = pause; }
    void ShowStopped() override
    {
        ++stoppedShown;
        pauseImages = false;
    }
    void PlaceVideoHost() override {}
    void SetBusyCursor(bool) override {}
    void StartWatchdog() override { watchdog = true; }
    void StopWatchdog() override { watchdog = false; }
    bool FileExists(const std::string &path) const override
    {
        return !gone.count(path) && (!onDisk || onDisk->count(path));
    }
    void ShowCannotPlay(const std::string &clip, bool movingOn) override
    {
        (movingOn ? cannotPlayNotices : cannotPlayBoxes).push_back(clip);
    }
    void EndWindow() override { ++windowEnds; }
    bool IsForeground() const override { return foreground == 0; }
    void BringToFront() override
    {
        ++raises;
        if (raiseWorks)
            foreground = 0;
    }
    uint32_t ForegroundWindow() const override { return foreground; }
    void GiveForegroundTo(uint32_t window) override
    {
        handedBack.push_back(window);
        foreground = window;
    }
    bool PumpUntil(const std::function<bool()> &done, int maxRounds, int) override
    {
        ++waits;
        for (int i = 0; i < maxRounds; ++i) {
            if (done())
                return true;
            if (queue.empty())
                break; // nothing will ever come: the same as running out of rounds
            // One round handles everything queued so far, as a pump does.
            for (size_t n = queue.size(); n > 0 && !queue.empty(); --n) {
                auto f = std::move(queue.front());
                queue.pop_front();
                f();
            }
        }
        return done();
    }

    // Host state
    PlayState status = PlayState::Idle;
    bool running = false;
    bool mediaInfo = false;
    int total = 10;
    std::set<std::string> unplayable;
    std::vector<std::string> started;
    bool enginePaused = false, stepUnderWay = false;
    int stops = 0, toggles = 0, steps = 0, reachedEndCleared = 0, lengthResets = 0, engineResumes = 0;
    std::vector<int> seeks;
    std::vector<std::string> prepared; // clips opened ahead, in order
    // Window state
    std::vector<std::string> rows{"/d/REC_00001.MOV", "/d/REC_00002.MOV", "/d/REC_00003.MOV"};
    int selected = 0;
    bool pauseImages = false;
    bool watchdog = false;
    int stoppedShown = 0, windowEnds = 0, waits = 0;
    int markedRow = -1;
    // Clips that could not be played: told in a box (the user chose them) or
    // in a notice that lets the drive go on.
    std::vector<std::string> cannotPlayBoxes, cannotPlayNotices;
    std::set<std::string> gone;
    std::optional<std::set<std::string>> onDisk; // set: only these files exist
    std::deque<std::function<void()>> queue;
    uint32_t foreground = 0; // 0: our window has the foreground
    bool raiseWorks = true;
    int raises = 0;
    std::vector<uint32_t> handedBack;

    PlaybackSession session;
};

// Starts the selected row and lets its first seconds play.
void startPlaying(World &w)
{
    w.session.PlayPause();
    w.playSeconds(0, 2);
    w.drain();
    ASSERT_EQ(w.status, PlayState::Playing);
    ASSERT_FALSE(w.session.Idle());
}

} // namespace

TEST(PlaybackSession, PlayPauseResumeAndTheClipsPaths)
{
    World w;
    w.session.PlayPause();
    ASSERT_EQ(w.started, std::vector<std::string>{"/d/REC_00001.MOV"});
    EXPECT_EQ(w.session.GpsLogPath(), "/d/REC_00001.nmea");
    EXPECT_EQ(w.lengthResets, 1);
    EXPECT_TRUE(w.watchdog);
    EXPECT_FALSE(w.session.Idle()); // starting is not idle
    EXPECT_FALSE(w.pauseImages);

    w.playSeconds(0, 0);
    w.drain();
    EXPECT_EQ(w.status, PlayState::Playing);
    EXPECT_TRUE(w.pauseImages);

    w.session.PlayPause(); // pause
    EXPECT_EQ(w.status, PlayState::Paused);
    EXPECT_FALSE(w.pauseImages);
    w.session.PlayPause(); // resume: confirmed by the next notice
    EXPECT_EQ(w.status, PlayState::Idle);
    w.playSeconds(1, 1);
    w.drain();
    EXPECT_EQ(w.status, PlayState::Playing);
    EXPECT_TRUE(w.pauseImages);
    EXPECT_EQ(w.started.size(), 1u);
}

TEST(PlaybackSession, TheLogIsReadOncePerRunAndBadNoticesAreIgnored)
{
    World w;
    w.session.PlayPause();
    const PlaybackSession::TimeNotice first = w.session.OnTime(10, 0);
    EXPECT_TRUE(first.accepted && first.loadLog);
    // Refreshes while paused at second 0 do not read it again.
    EXPECT_FALSE(w.session.OnTime(10, 0).loadLog);
    EXPECT_FALSE(w.session.OnTime(10, 0).loadLog);
    const PlaybackSession::TimeNotice negative = w.session.OnTime(10, -3);
    EXPECT_TRUE(negative.accepted);
    EXPECT_EQ(negative.second, 0);
    EXPECT_FALSE(w.session.OnTime(-1, 0).accepted);
    EXPECT_FALSE(w.session.OnTime(5, 6).accepted);
}

TEST(PlaybackSession, AClipOfUnknownLengthPlaysAndPauses)
{
    World w;
    w.total = 0; // the engine knows no length
    w.session.PlayPause();
    w.playSeconds(0, 3);
    w.drain();
    EXPECT_EQ(w.status, PlayState::Playing);
    EXPECT_TRUE(w.pauseImages);
    const PlaybackSession::TimeNotice n = w.session.OnTime(0, 125);
    EXPECT_TRUE(n.accepted);
    EXPECT_FALSE(n.lengthKnown);
    EXPECT_EQ(n.second, 125);
    EXPECT_TRUE(w.session.OnTime(10, 3).lengthKnown);
    w.session.PlayPause();
    EXPECT_EQ(w.status, PlayState::Paused);
    w.session.PlayPause();
    w.playSeconds(4, 4);
    w.drain();
    EXPECT_EQ(w.status, PlayState::Playing);
}

TEST(PlaybackSession, ALateTimeNoticeDoesNotLeaveThePlayStateStuck)
{
    World w;
    startPlaying(w);
    // The engine ends while a time notice still waits in the queue.
    w.playSeconds(3, 3);
    w.engineEnds(false);
    w.drain();
    EXPECT_EQ(w.status, PlayState::Idle);
    EXPECT_TRUE(w.session.Idle());
    EXPECT_FALSE(w.pauseImages);

    // Even when the state was set behind the session's back, the closed
    // notice leaves it at 0, and the next start works.
    w.session.PlayPause();
    ASSERT_EQ(w.started.size(), 2u);
    w.status = PlayState::Playing;
    w.engineEnds(false);
    w.status = PlayState::Playing;
    w.drain();
    EXPECT_EQ(w.status, PlayState::Idle);
    w.session.PlayPause();
    EXPECT_EQ(w.started.size(), 3u);
}

TEST(PlaybackSession, DoubleClickDuringPlaybackStopsWaitsAndPlaysTheClickedClip)
{
    World w;
    startPlaying(w);
    // The first clip runs out just as the user double-clicks the third: its
    // end-of-clip notice is handled inside the wait and must not start the
    // entry after the clicked one.
    w.running = false;
    w.status = PlayState::Idle;
    w.post([&w] { w.session.OnClosed(); });
    w.post([&w] { w.session.OnReachedEnd(); });
    w.selected = 2;
    w.session.SwitchToSelected();
    ASSERT_EQ(w.started.size(), 2u);
    EXPECT_EQ(w.started[1], "/d/REC_00003.MOV");
    w.drain();
    EXPECT_EQ(w.started.size(), 2u);

    // And the usual case: the stop's closed notice ends the wait.
    w.playSeconds(0, 1);
    w.drain();
    w.selected = 0;
    w.session.SwitchToSelected();
    EXPECT_EQ(w.stops, 1);
    ASSERT_EQ(w.started.size(), 3u);
    EXPECT_EQ(w.started[2], "/d/REC_00001.MOV");
    EXPECT_TRUE(w.cannotPlayBoxes.empty());
}

TEST(PlaybackSession, CloseWhileStartingStopsFirstAndEndsOnTheClosedNotice)
{
    World w;
    w.session.PlayPause(); // starting: idle, run active
    w.session.Close();
    EXPECT_EQ(w.stops, 1);
    EXPECT_TRUE(w.session.ClosePending());
    EXPECT_EQ(w.windowEnds, 0);
    w.drain();
    EXPECT_EQ(w.windowEnds, 1);
    EXPECT_TRUE(w.cannotPlayBoxes.empty()); // the user stopped it: no "cannot play"
    EXPECT_EQ(w.started.size(), 1u);
}

TEST(PlaybackSession, ACloseThatCompletesInsideAWaitStartsNothing)
{
    World w;
    startPlaying(w);
    w.selected = 1;
    // The close arrives (from the rear player, say) before the closed notice.
    w.post([&w] { w.session.Close(); });
    w.session.SwitchToSelected();
    w.drain();
    EXPECT_EQ(w.windowEnds, 1);
    EXPECT_EQ(w.started.size(), 1u);
    // Nothing starts after the window has gone.
    w.session.PlayPause();
    w.session.OnReachedEnd();
    EXPECT_EQ(w.started.size(), 1u);
}

TEST(PlaybackSession, AClipThatCannotBeOpenedGivesExactlyOneBox)
{
    World w;
    w.unplayable.insert("/d/REC_00001.MOV");
    w.session.PlayPause();
    w.drain();
    EXPECT_EQ(w.cannotPlayBoxes, std::vector<std::string>{"/d/REC_00001.MOV"});
    EXPECT_FALSE(w.pauseImages);
    EXPECT_TRUE(w.session.Idle());
    // Stopping a run before it opened its clip is no failure.
    w.selected = 1;
    w.session.PlayPause();
    w.session.Stop();
    w.drain();
    EXPECT_EQ(w.cannotPlayBoxes, std::vector<std::string>{"/d/REC_00001.MOV"});
}

TEST(PlaybackSession, StopWorksWhileStartingAndResuming)
{
    World w;
    w.session.PlayPause();
    w.session.Stop(); // starting
    EXPECT_FALSE(w.running);
    EXPECT_FALSE(w.watchdog);
    w.drain();

    startPlaying(w);
    w.session.PlayPause(); // pause
    w.session.PlayPause(); // resuming: idle
    ASSERT_EQ(w.status, PlayState::Idle);
    w.session.Stop();
    EXPECT_FALSE(w.running);
    w.drain();
    EXPECT_TRUE(w.session.Idle());
}

TEST(PlaybackSession, TheWatchdogStopsWhenThePlayingFileIsDeleted)
{
    World w;
    startPlaying(w);
    w.session.OnWatchdog();
    EXPECT_EQ(w.stops, 0);
    w.gone.insert("/d/REC_00001.MOV");
    w.session.OnWatchdog();
    EXPECT_EQ(w.stops, 1);
    EXPECT_FALSE(w.running);
    w.drain();
    EXPECT_EQ(w.started.size(), 1u);
}

TEST(PlaybackSession, ListEntriesWithoutAPathPlayNothing)
{
    World w;
    w.rows[0].clear(); // the row's path index is unknown
    w.session.PlayPause();
    EXPECT_TRUE(w.started.empty());
    w.selected = -1;
    w.session.SwitchToSelected();
    EXPECT_TRUE(w.started.empty());
    w.selected = 7;
    w.session.PlayPause();
    EXPECT_TRUE(w.started.empty());
}

TEST(PlaybackSession, TheNextClipsFollowAndTheLastEndsIt)
{
    World w;
    startPlaying(w);
    for (int clip = 1; clip <= 2; ++clip) {
        w.playSeconds(3, 10);
        w.engineEnds(true);
        w.drain();
        ASSERT_EQ(w.started.size(), size_t(clip + 1));
        EXPECT_EQ(w.started.back(), w.rows[clip]);
        EXPECT_EQ(w.selected, clip);
        w.playSeconds(0, 1);
        w.drain();
    }
    w.engineEnds(true);
    w.drain();
    EXPECT_EQ(w.started.size(), 3u);
    EXPECT_EQ(w.reachedEndCleared, 1);
    EXPECT_TRUE(w.session.Idle());
    EXPECT_TRUE(w.cannotPlayBoxes.empty());
}

// Once per run, at its first notice: the clip the drive would move on to,
// past the playing recording's rear twin; nothing after the last one.
TEST(PlaybackSession, TheClipThatWouldFollowIsPreparedOncePerRun)
{
    World w;
    w.rows = {"/d/REC_00001.MOV", "/d/REC_00001R.MOV", "/d/REC_00002.MOV", "/d/REC_00002R.MOV"};
    w.onDisk.emplace(w.rows.begin(), w.rows.end());
    startPlaying(w);
    EXPECT_EQ(w.prepared, std::vector<std::string>{"/d/REC_00002.MOV"});
    w.playSeconds(3, 10);
    w.engineEnds(true); // moves on to the twin row: its own run
    w.drain();
    ASSERT_EQ(w.started.back(), w.rows[1]);
    w.playSeconds(0, 1);
    w.drain();
    EXPECT_EQ(w.prepared.back(), "/d/REC_00002.MOV");
    w.engineEnds(true);
    w.drain();
    ASSERT_EQ(w.started.back(), w.rows[2]);
    const size_t before = w.prepared.size();
    w.playSeconds(0, 3);
    w.drain();
    EXPECT_EQ(w.prepared.size(), before); // only its twin and the end follow
}

TEST(PlaybackSession, MovingOnFollowsThePlayingClipNotTheSelection)
{
    World w;
    w.rows.push_back("/d/REC_00004.MOV");
    startPlaying(w);
    EXPECT_EQ(w.markedRow, 0);
    w.selected = 3; // the user looks at another entry while the first plays
    w.playSeconds(3, 10);
    w.engineEnds(true);
    w.drain();
    ASSERT_EQ(w.started.size(), 2u);
    EXPECT_EQ(w.started.back(), "/d/REC_00002.MOV");
    EXPECT_EQ(w.markedRow, 1);
    // The list changed under the playing clip: its row is found again.
    w.playSeconds(0, 1);
    w.drain();
    w.rows.erase(w.rows.begin());
    w.engineEnds(true);
    w.drain();
    ASSERT_EQ(w.started.size(), 3u);
    EXPECT_EQ(w.started.back(), "/d/REC_00003.MOV");
    // A run that ended leaves no row marked.
    w.mediaInfo = true;
    w.session.Stop();
    w.drain();
    EXPECT_EQ(w.markedRow, -1);
}

TEST(PlaybackSession, MovingOnGoesPastAClipThatCannotBePlayed)
{
    World w;
    w.rows.push_back("/d/REC_00004.MOV");
    w.unplayable = {"/d/REC_00002.MOV", "/d/REC_00003.MOV"};
    startPlaying(w);
    w.playSeconds(3, 10);
    w.engineEnds(true);
    w.drain();
    // Both broken clips are named in notices that do not wait; the drive
    // goes on with the fourth.
    EXPECT_EQ(w.started, (std::vector<std::string>{"/d/REC_00001.MOV", "/d/REC_00002.MOV", "/d/REC_00003.MOV",
                                                   "/d/REC_00004.MOV"}));
    EXPECT_EQ(w.cannotPlayNotices, (std::vector<std::string>{"/d/REC_00002.MOV", "/d/REC_00003.MOV"}));
    EXPECT_TRUE(w.cannotPlayBoxes.empty());
    EXPECT_EQ(w.markedRow, 3);
    EXPECT_FALSE(w.session.Idle());

    // The last clip broken: the drive ends there.
    World last;
    last.unplayable = {"/d/REC_00003.MOV"};
    startPlaying(last);
    last.selected = 1;
    last.session.SwitchToSelected();
    last.playSeconds(0, 10);
    last.engineEnds(true);
    last.drain();
    EXPECT_EQ(last.started.back(), "/d/REC_00003.MOV");
    EXPECT_EQ(last.cannotPlayNotices, std::vector<std::string>{"/d/REC_00003.MOV"});
    EXPECT_EQ(last.reachedEndCleared, 1);
    EXPECT_TRUE(last.session.Idle());
}

TEST(PlaybackSession, WindowChangesPauseAndResumeOnlyAPlayingClip)
{
    World w;
    startPlaying(w);
    w.session.WindowChangeBegins();
    w.session.WindowChangeBegins(); // nested (a resize inside a maximise)
    EXPECT_EQ(w.status, PlayState::Paused);
    w.session.WindowChangeEnds();
    EXPECT_EQ(w.status, PlayState::Paused);
    w.session.WindowChangeEnds();
    EXPECT_EQ(w.status, PlayState::Idle); // resuming

    World idle;
    idle.session.WindowChangeBegins();
    idle.session.WindowChangeEnds();
    EXPECT_TRUE(idle.started.empty());

    // Frame step: paused, play images, no run started without one.
    w.session.StepFrame();
    EXPECT_EQ(w.steps, 1);
    EXPECT_EQ(w.status, PlayState::Paused);
    EXPECT_FALSE(w.pauseImages);
    idle.session.StepFrame();
    EXPECT_EQ(idle.steps, 0);

    // Seek: handed to the player while a run is active, dropped without one.
    w.session.Seek(12);
    EXPECT_EQ(w.seeks, std::vector<int>{12});
    idle.session.Seek(12);
    EXPECT_TRUE(idle.seeks.empty());
}

TEST(PlaybackSession, OpenAndPlayStopsTheRunningClipFirst)
{
    World w;
    startPlaying(w);
    w.session.OpenAndPlay("/e/OTHER_00009R.MOV");
    EXPECT_EQ(w.stops, 1);
    ASSERT_EQ(w.started.size(), 2u);
    EXPECT_EQ(w.started[1], "/e/OTHER_00009R.MOV");
    EXPECT_EQ(w.session.GpsLogPath(), "/e/OTHER_00009.nmea");
    EXPECT_TRUE(w.watchdog);
}

TEST(PlaybackSession, AResumeThatMeetsAFrameStepUnderWayStillEndsPlaying)
{
    World w;
    startPlaying(w);
    w.session.StepFrame(); // '.'
    EXPECT_EQ(w.status, PlayState::Paused);
    w.session.PlayPause(); // Space before the stepped picture shows
    EXPECT_EQ(w.status, PlayState::Idle);
    ASSERT_TRUE(w.enginePaused); // the engine took the toggle as a pause: no notice will come
    w.session.OnWatchdog();
    EXPECT_EQ(w.engineResumes, 0); // one tick may meet a resume still on its way
    w.session.OnWatchdog();
    EXPECT_EQ(w.engineResumes, 1);
    w.playSeconds(3, 3);
    w.drain();
    EXPECT_EQ(w.status, PlayState::Playing);
    EXPECT_TRUE(w.pauseImages);
    w.session.PlayPause(); // Space pauses again
    EXPECT_EQ(w.status, PlayState::Paused);

    // A resume the engine took is never repeated, nor is a pause undone.
    for (int i = 0; i < 3; ++i)
        w.session.OnWatchdog();
    w.session.PlayPause();
    for (int i = 0; i < 3; ++i)
        w.session.OnWatchdog();
    EXPECT_EQ(w.engineResumes, 1);
    w.playSeconds(4, 4);
    w.drain();
    EXPECT_EQ(w.status, PlayState::Playing);
}

TEST(PlaybackSession, TheNextClipHandsTheForegroundBack)
{
    World w;
    startPlaying(w);
    w.foreground = 0x2a00007; // another program's window is in front
    w.engineEnds(true);
    w.drain();
    ASSERT_EQ(w.started.size(), 2u); // the next clip started
    EXPECT_GE(w.raises, 1);
    EXPECT_TRUE(w.handedBack.empty());
    // Its first time notices hand the foreground back, once.
    for (int second : {0, 1, 2}) {
        w.session.OnTime(w.total, second);
        w.session.AfterTime(second);
    }
    EXPECT_EQ(w.handedBack, std::vector<uint32_t>{0x2a00007});

    // Our window in front: nothing to hand back.
    w.foreground = 0;
    w.engineEnds(true);
    w.drain();
    ASSERT_EQ(w.started.size(), 3u);
    w.session.OnTime(-1, 0);
    w.session.AfterTime(0);
    EXPECT_EQ(w.handedBack.size(), 1u);
}
