// The main window's playback session: which clip plays, play / pause / stop,
// switching to another clip, moving on at the end of a clip (to the row after
// the playing clip's, not after the selection, and past a clip that cannot be
// played), the close that stops playback first, and the watchdog that stops
// when the file goes away.
//
// Threads: everything here runs on the user-interface thread, including the
// notice handlers (the video host posts its notices to that thread). The
// session talks to the video host through PlayerPort and to the window and
// the clip list through SessionView; tests put fakes behind both.
//
// The session owns: whether a run is in progress as far as the window knows
// (idle), the close request, the watchdog's running flag, the playing clip's
// path and its GPS log path, and the bounded waits. The play status itself
// (PlayState: idle or not yet confirmed, playing, paused) belongs to the host.
//
// Waits never block the queue: they pump it in 10 ms steps, at most 300
// times. Handlers that run inside a wait are guarded: the end-of-clip notice
// and further switches are ignored (the waiting command decides what plays
// next), and a close that completes inside the wait ends it without a start.
#pragma once

#include "engine/Engine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace trivex {

// The video host as the session uses it.
class PlayerPort
{
public:
    virtual ~PlayerPort() = default;
    virtual PlayState PlayStatus() const = 0;
    virtual void SetPlayStatus(PlayState status) = 0;
    // A run was started and neither stopped nor finished.
    virtual bool RunActive() const = 0;
    // The current (or last) run opened its clip.
    virtual bool MediaInfoSeen() const = 0;
    // The drive ended after a clip that ran out (no clip follows it).
    virtual void ClearReachedEnd() = 0;
    // Forgets the last run's clip length, so a seek waits for the new one.
    virtual void ResetClipLength() = 0;
    // Starts a run of `path`; false when none was started.
    virtual bool Start(const std::string &path) = 0;
    virtual void Stop() = 0;
    virtual void TogglePause() = 0;
    virtual void StepFrame() = 0;
    // Seeks the run to `second` of its clip; a paused clip shows the new
    // place and stays paused.
    virtual void Seek(int second) = 0;
    // The engine holds still (paused, or its frame step done).
    virtual bool EnginePaused() const = 0;
    // While resuming: the engine alone is told to play again.
    virtual void ResumeEngine() = 0;
    // The clip plays silent: no sound device took its sound.
    virtual bool PlaysWithoutSound() const { return false; }
    // Volume in percent and mute, for this clip and the ones after it.
    virtual void SetVolume(int /*percent*/, bool /*muted*/) {}
    // Playback speed (a factor), for this clip and the ones after it.
    virtual void SetSpeed(double /*factor*/) {}
    // The clip that would play after this one: open it ahead. A later start
    // of another clip drops it.
    virtual void PrepareNext(const std::string & /*path*/) {}
};

// The window and its clip list as the session uses them.
class SessionView
{
public:
    virtual ~SessionView() = default;
    virtual int SelectedRow() const = 0; // -1: none
    // Selects a row; false (and nothing changes) when there is no such row.
    virtual bool SelectRow(int row) = 0;
    // The clip path of a row; nothing when the row or its path is unknown.
    virtual std::optional<std::string> PathAt(int row) const = 0;
    // The first row listing `path`; -1 when none does.
    virtual int RowOfPath(const std::string &path) const = 0;
    virtual std::string EntryText(int row) const = 0;
    // The play/pause button with its pause images (true) or play images.
    virtual void ShowPlayButton(bool pauseImages) = 0;
    // Display of a finished run: marker, slider, time texts, map, graph.
    virtual void ShowStopped() = 0;
    virtual void PlaceVideoHost() = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    virtual void StartWatchdog() = 0;
    virtual void StopWatchdog() = 0;
    virtual bool FileExists(const std::string &path) const = 0;
    // A clip that could not be played, named with the reason. While the
    // drive moves on by itself (`movingOn`) it must not wait for the user;
    // otherwise the window shows its box after the handler returns.
    virtual void ShowCannotPlay(const std::string &clip, bool movingOn) = 0;
    // The row of the clip that plays now (-1: none listed), for the list's mark.
    virtual void MarkPlayingRow(int row) = 0;
    // Ends the main window (the program).
    virtual void EndWindow() = 0;
    virtual bool IsForeground() const = 0;
    virtual void BringToFront() = 0;
    // The desktop's foreground window (0: none known, or this window), and
    // handing the foreground to such a window.
    virtual uint32_t ForegroundWindow() const = 0;
    virtual void GiveForegroundTo(uint32_t window) = 0;
    // Pumps the queue until done() or maxRounds steps of stepMs; returns done().
    virtual bool PumpUntil(const std::function<bool()> &done, int maxRounds, int stepMs) = 0;
};

class PlaybackSession
{
public:
    PlaybackSession(PlayerPort &player, SessionView &view);

    // Commands.
    void PlayPause();
    void Stop();
    // The list's double click: stops a run, waits, plays the selected entry.
    void SwitchToSelected();
    // The open command after its dialog: stops a run, waits, plays `path`
    // without listing it.
    void OpenAndPlay(const std::string &path);
    void Close();
    void StepFrame();
    // Seeks the running clip to `second`; nothing without a run.
    void Seek(int second);
    // Play/pause logic; with pauseOnly it only pauses a playing clip and
    // returns 1 when it did.
    int CheckPlayStatus(bool pauseOnly);
    // A size change or maximise: a playing clip pauses until it is over.
    void WindowChangeBegins();
    void WindowChangeEnds();
    // Timer 1001. Also ends a resume the engine took as a pause (a frame
    // step still under way swallows the toggle): seen on two ticks in a row,
    // the engine is told to play again, so the next notice confirms playing.
    void OnWatchdog();

    // Notices of the video host.
    struct TimeNotice
    {
        bool accepted = false; // false: ignore the notice (bad numbers)
        bool loadLog = false;  // first notice of the run: read the GPS log now
        int second = 0;        // current second, never negative
        int total = 0;         // 0: the clip's length is unknown
        bool lengthKnown = false;
    };
    TimeNotice OnTime(int total, int current);
    // After every time notice, taken or ignored.
    void AfterTime(int current);
    void OnClosed();
    void OnReachedEnd();
    void OnFrameRate(int fps);

    // No run in progress as far as the window knows (no start since the
    // last closed notice).
    bool Idle() const { return m_idle; }
    bool ClosePending() const { return m_closePending; }
    bool Closed() const { return m_closed; }
    bool Waiting() const { return m_waitDepth > 0; }
    bool WatchdogRunning() const { return m_watchdog; }
    int SelectedIndex() const { return m_selectedIndex; }
    // The list row of the clip that plays (or played last); -1 when it was
    // not started from the list or is no longer listed.
    int PlayingRow() const;
    const std::string &PlayingClip() const { return m_playingClip; }
    bool PlaysWithoutSound() const { return m_player.PlaysWithoutSound(); }
    const std::string &GpsLogPath() const { return m_gpsLogPath; }
    bool RunActive() const { return m_player.RunActive(); }
    PlayState PlayStatus() const { return m_player.PlayStatus(); }

private:
    void PlayPauseCommand(); // PlayPause without forgetting how the clip was started
    void AppPlay();
    void Resume(); // from paused (state 2)
    void OpenClip(const std::string &path);
    void StartClipEngine(const std::string &path);
    void PlayNextClip();
    // The row the next clip follows: the playing clip's, found again when
    // the list changed; the selection when it was never listed.
    int RowToMoveOnFrom() const;
    // The clip the drive would move on to (past the playing recording's
    // twins), as the host plays it (a recording's front clip); nothing at
    // the end of the list.
    std::optional<std::string> NextClipPath() const;
    // Stops a run in progress and waits for its closed notice; false when the
    // caller must not start anything (the window closed meanwhile).
    bool StopAndWait(bool traceUnreset);
    std::optional<std::string> SelectedPath();

    PlayerPort &m_player;
    SessionView &m_view;
    bool m_idle = true;
    bool m_closePending = false;
    bool m_closed = false;
    bool m_watchdog = false;
    bool m_stopRequested = false; // the user stopped the current run
    bool m_logLoaded = false;     // the current run's GPS log was read
    bool m_pausedForChange = false;
    bool m_resuming = false;     // a resume waits for the notice that confirms playing
    int m_stuckResumeTicks = 0; // watchdog ticks that found that resume's engine paused
    int m_changeDepth = 0;
    int m_waitDepth = 0;
    int m_selectedIndex = -1;
    int m_playingRow = -1;     // row the playing clip was started from
    bool m_movingOn = false;   // the running clip was started by the end of the one before
    // The window that had the foreground when the next clip raised ours; it
    // gets it back at that clip's first or second time notice.
    uint32_t m_restoreForeground = 0;
    std::string m_playingClip;
    std::string m_gpsLogPath;
};

} // namespace trivex
