// The video host: the child window in which a clip plays. It owns the video
// area (a native X11 child window that the engine draws into through SDL),
// fits that area to the picture's aspect ratio, runs one engine run per clip
// on a worker thread, relays pause and stop to the engine and to the rear
// player, and turns the engine's notifications into the WM_PLAYER_* messages
// that it posts to the main window.
//
// How the main window creates, places and drives it (user-interface thread):
//   - once, in its first layout:
//         m_player = new CMoviePlayerDlg(videoFrame1000, mainWindowHwnd);
//     where mainWindowHwnd is the main window's platform::RegisterWindow
//     handle (the messages below go there). Construction also starts the
//     rear player "tailcam" hidden when it is found (see RearPlayerProgram).
//   - placing: m_player->setGeometry(frame's client rect); m_player->show();
//     then m_player->UpdateViewSize(false) (first layout) or
//     UpdateViewSize(true) (refit after WM_PLAYER_VIDEO_SIZE or a layout
//     change while a picture is shown).
//   - playing: SetClipPath(path); StartPlayback() while m_playStatus is Idle.
//     StartPlayback first pairs the clip with its rear twin (PairClip): a
//     rear clip chosen directly plays its front twin here, ClipPath() then
//     names what plays, and the rear player gets the rear clip.
//     Messages then arrive in this order: WM_PLAYER_FRAME_RATE (wParam fps),
//     WM_PLAYER_TIME (total, second) for each new second, WM_PLAYER_VIDEO_SIZE
//     (width, height) once at second 0, and at the end WM_PLAYER_CLOSED,
//     followed by WM_PLAYER_REACHED_END when the clip ran out. The engine
//     decides the end itself and says why once (EngineHost::OnEngineFinished):
//     a run that ran out sets m_reachedEnd; this window has no end-of-clip
//     rule of its own.
//     On WM_PLAYER_TIME the main window sets m_playStatus to Playing when it is Idle.
//   - pause / resume: TogglePause() while m_playStatus is not Idle.
//   - one frame forward: FrameStep(); seek: Seek(second); snapshot:
//     SaveSnapshot(path, tags) (see ui/SnapshotCommand.h). Each tells the
//     rear player first (RearLink).
//   - keeping the rear picture in step (by itself): with every time notice
//     it posts (each new second while playing, each picture while paused)
//     and after a pause has reached the engine, the window sends the rear
//     player the front picture's exact time (RearLink::Sync): the per-mille
//     seek is coarse (a thousandth of a 3-minute clip is 5 frames), the
//     engine's seek lands on a key frame, and the two players' clocks and
//     starts differ.
//   - moving on in a drive: a clip that ran out leaves its last picture on
//     the screen (the engine keeps its surface, KeepSurfaceAtEnd) until the
//     next StartPlayback's first picture replaces it; EndDrive() takes it
//     away when no clip follows, and a stop, or a start that does not follow
//     a clip that ran out, drops it first. The rear window likewise stays
//     up with its last picture (EndDrive hides it). PrepareNext(path), while
//     a clip plays, opens the clip that would follow ahead of its run, and
//     has the rear player read its rear twin ahead (RearLink::Prepare).
//   - stop: StopPlayback(false), then wait (pumping) until m_running is 0 and
//     WM_PLAYER_CLOSED arrived, or until IsIdle().
//   - close: Shutdown() (or delete the window) before the main window's
//     native window goes away; it stops the engine and joins its thread.
//     Every wait for the engine thread is bounded (kEngineJoinMs, pumping
//     messages meanwhile): a run that outlives it is cut off from this
//     window (its later notifications go nowhere) and left to end by itself;
//     no new run starts until it has (StartPlayback then does nothing).
//   - failures of a run ("could not open codecs", ...) are shown in plain
//     OK message boxes (platform/MessageBox.h) from the user-interface thread.
//
// The engine's calls reach this window through a small link object that the
// engine thread shares; the public m_* integers are shared with the engine's
// threads (atomics). Every message to the rear player is sent from this
// window's thread (RearLink delivers them in order on its own thread).
#pragma once

#include "engine/Engine.h"
#include "videohost/RearLink.h"
#include "platform/Messages.h"
#include "snapshot/Snapshot.h"

// The notices this window posts to the main window (platform/Messages.h).
using platform::WM_PLAYER_CLOSED;
using platform::WM_PLAYER_FRAME_RATE;
using platform::WM_PLAYER_REACHED_END;
using platform::WM_PLAYER_TIME;
using platform::WM_PLAYER_VIDEO_SIZE;

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class EngineHostLink;

class CMoviePlayerDlg : public QWidget, public EngineHost
{
    Q_OBJECT
public:
    CMoviePlayerDlg(QWidget *parent, platform::HWND mainWindow);
    ~CMoviePlayerDlg() override;

    void SetClipPath(const std::string &path);
    std::string ClipPath() const;
    // Starts a run of the clip path (see the header comment).
    void StartPlayback();
    // Hides the rear player, stops the engine when a clip plays (or always
    // with force) and hides the video area, dropping a kept last picture.
    void StopPlayback(bool force);
    void TogglePause();
    // Whether a run is active and its engine holds still (paused, or a step done).
    bool EnginePaused() const;
    // While resuming (state 0): the engine is told to play again, the rear
    // window already was. For a resume the engine took as a pause.
    void ResumeEngine();
    // One frame forward (only while a run is active); the clip stays paused.
    void FrameStep();
    // Tells the rear player to seek to `permille` (clamped to 0..1000).
    void MirrorSeek(int permille);
    // Seeks the run to `second` of the clip (clamped to its length), the rear
    // player first; nothing before the clip's length is known. While paused
    // the new place's picture is drawn and the clip stays paused: the engine
    // plays for kPausedSeekRefreshMs and pauses again on this window's timer,
    // or at once when another command comes first.
    void Seek(int second);
    static constexpr int kPausedSeekRefreshMs = 200;
    // Saves the shown picture at `path` in the format of its extension, after
    // asking the rear player for its picture beside it (RearSnapshotPath;
    // written and tagged a moment later, off this thread). False, with any
    // old file left as it was, when there is no picture or the write fails.
    bool SaveSnapshot(const std::string &path, const snapshot::Tags &tags);
    // Counts the runs started; a command that paused one run can tell
    // whether the same run is still there.
    uint64_t RunId() const { return m_runId.load(); }
    RearLink &Rear() { return m_rear; }
    // Playback speed (a factor) for the engine and the rear player, this run
    // and the next ones; each new clip's rear player is told it again.
    void SetSpeed(double factor);
    // The speed of runs to come when no host window exists yet (the rear
    // player hears it with its first clip).
    static void SetSpeedOfNextRuns(double factor);
    // The sound level (0..100) and mute of this and later runs; any thread.
    static void SetVolume(int percent, bool muted);
    // True while the run plays without sound (no sound device).
    static bool PlaysWithoutSound();
    // Shows the rear window again (after the user closed it), playing along
    // when the clip plays, at the front picture's time.
    void ShowRear();
    void HideVideoArea();
    // Opens the clip that would play next (its front twin when a rear clip
    // is named) ahead of its run; see engine_prepare_next.
    void PrepareNext(const std::string &path);
    // The drive ended after a clip that ran out: its last picture, kept for
    // a next clip, goes (the area is black as after a stop).
    void EndDrive();
    // The video area is shown where UpdateViewSize would place it now.
    bool VideoAreaFitted() const;
    // Fits the video area to the picture's aspect ratio inside this window,
    // shows it when `show`, and resizes the engine's surface during a run.
    void UpdateViewSize(bool show);
    // Stops a run and joins the engine thread (pumping messages meanwhile,
    // at most kEngineJoinMs). Called by the destructor; safe to call more
    // than once.
    void Shutdown();
    static constexpr int kEngineJoinMs = 5000;
    // True when no engine thread is alive.
    bool IsIdle() const;

    QWidget *VideoArea() const { return m_videoArea; }
    // Program started hidden at construction (RearLink::DefaultProgram).
    static std::string RearPlayerProgram();

    // Shared state (the names the main window uses).
    std::atomic<int> m_videoWidth{1920};
    std::atomic<int> m_videoHeight{1080};
    std::atomic<PlayState> m_playStatus{PlayState::Idle};
    std::atomic<int> m_totalSeconds{0};
    std::atomic<int> m_lastSecond{-1};
    std::atomic<int> m_running{0};
    std::atomic<int> m_timeReported{0};
    std::atomic<int> m_zeroSecondReports{0};
    std::atomic<int> m_mediaInfoSeen{0};
    std::atomic<int> m_seekWhilePaused{0};
    // The last run ran out (its last picture stays for the next clip);
    // cleared by the next start and by EndDrive.
    std::atomic<int> m_reachedEnd{0};

    // EngineHost (engine threads).
    std::string EngineClipPath() const override;
    unsigned long EngineVideoWindow() const override { return m_videoWindow.load(); }
    PlayState PlayStatus() const override { return m_playStatus.load(); }
    void SetPlayStatus(PlayState status) override { m_playStatus = status; }
    void OnEngineMediaInfo(float frameRate) override;
    void OnEngineTime(int totalSeconds, int currentSecond, int width, int height) override;
    void OnEngineFinished(EndReason reason) override;
    // Shown in a message box, from the user-interface thread.
    void OnEngineMessage(const std::string &text) override;
    void OnEngineWheel(int notches) override;
    bool KeepSurfaceAtEnd() const override { return true; }

signals:
    // The mouse wheel over the picture (or the empty area), in notches;
    // positive is away from the user.
    void wheelTurned(int notches);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Hides the video area and drops the engine's kept surface.
    void DropPicture();
    float fitScale(int w, int h) const;
    QRect fittedArea(int w, int h) const;
    void post(platform::UINT msg, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0);
    // Stops a live run and joins its thread within kEngineJoinMs; false
    // when it is still running then.
    bool joinFinishedThread();
    // Ends a paused seek's refresh: pauses the engine again. A run that
    // starts or stops cancels it instead (its timer then does nothing).
    void finishPausedSeek();
    void cancelPausedSeek();
    // Sends the front picture's time to the rear player; while paused only
    // once the engine has paused too (retried every kSyncRetryMs).
    void syncRear(int triesLeft = kSyncTries);
    static constexpr int kSyncRetryMs = 20;
    static constexpr int kSyncTries = 25;
    static constexpr int kSyncAfterResumeMs = 300;
    // Runs f on the user-interface thread, later. The work waits in a queue
    // of our own under a std::mutex (which ThreadSanitizer sees, unlike
    // Qt's own event hand-over); Qt only carries the wake-up.
    void runOnUiThread(std::function<void()> f);
    Q_INVOKABLE void runPosted();

    platform::HWND m_mainWindow;
    mutable std::mutex m_pathMutex;
    std::string m_strClipPath;
    std::string m_strLastClipPath;
    QWidget *m_videoArea = nullptr;
    std::atomic<unsigned long> m_videoWindow{0};
    std::thread m_engineThread;
    std::atomic<uint64_t> m_runId{0};
    RearLink m_rear;                            // called from this window's thread only
    double m_speed = 1;                         // this window's thread only
    // A paused seek's refresh runs (the engine plays until it ends); the
    // number tells the refresh's own timer whether it is still the one.
    // User-interface thread.
    bool m_pausedSeekPending = false;
    uint64_t m_pausedSeekNumber = 0;
    std::shared_ptr<EngineHostLink> m_link; // of the last run
    std::mutex m_postedMutex;
    int m_wheelEighths = 0; // UI thread: a fine wheel's turn short of a notch
    std::vector<std::function<void()>> m_posted; // under m_postedMutex
};
