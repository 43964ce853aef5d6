#include "ui/PlaybackSession.h"

#include "library/ClipNaming.h"
#include "platform/Trace.h"

#include <string_view>

namespace trivex {

namespace {

void trace(const std::string &text)
{
    platform::OutputDebugString(text);
}

constexpr int kWaitRounds = 300;
constexpr int kWaitStepMs = 10;
constexpr int kForegroundTries = 10;

} // namespace

PlaybackSession::PlaybackSession(PlayerPort &player, SessionView &view) : m_player(player), m_view(view) {}

// ---- Commands ---------------------------------------------------------------

int PlaybackSession::CheckPlayStatus(bool pauseOnly)
{
    if (pauseOnly) {
        if (m_player.RunActive() && m_player.PlayStatus() == PlayState::Playing) {
            m_player.TogglePause();
            return 1;
        }
        return 0;
    }
    if (m_player.RunActive()) {
        trace("===> Check Play Status");
        if (m_player.PlayStatus() == PlayState::Playing) {
            trace("===> Video is Running");
            m_player.TogglePause();
            m_view.ShowPlayButton(false);
        } else if (m_player.PlayStatus() == PlayState::Paused) {
            trace("===> Video is Not Running");
            Resume();
        }
    } else {
        trace("===> Video is Stop Mode");
        AppPlay();
    }
    return 0;
}

void PlaybackSession::Resume()
{
    m_player.TogglePause(); // the next time notice confirms playing
    m_resuming = true;
    m_stuckResumeTicks = 0;
}

void PlaybackSession::PlayPause()
{
    m_movingOn = false;
    PlayPauseCommand();
}

void PlaybackSession::PlayPauseCommand()
{
    CheckPlayStatus(false);
    if (!m_watchdog && !m_closed) {
        m_view.StartWatchdog();
        m_watchdog = true;
    }
}

void PlaybackSession::Stop()
{
    // A run that has not confirmed playing yet (starting or resuming) is
    // stopped too; it would otherwise play on unasked.
    if (m_player.RunActive()) {
        m_view.SetBusyCursor(true);
        m_stopRequested = true;
        m_player.Stop();
        m_view.SetBusyCursor(false);
        trace("Invalidate Finish");
    }
    if (m_watchdog) {
        m_view.StopWatchdog();
        m_watchdog = false;
    }
}

std::optional<std::string> PlaybackSession::SelectedPath()
{
    m_selectedIndex = m_view.SelectedRow();
    if (m_selectedIndex < 0)
        return std::nullopt;
    std::optional<std::string> path = m_view.PathAt(m_selectedIndex);
    if (!path) {
        trace("===> No clip for list entry " + std::to_string(m_selectedIndex));
        return std::nullopt;
    }
    const size_t slash = path->find_last_of('/');
    trace(slash == std::string::npos ? *path : path->substr(slash + 1));
    const std::string text = m_view.EntryText(m_selectedIndex);
    trace(text.substr(0, text.find(' ')));
    return path;
}

void PlaybackSession::AppPlay()
{
    trace("\r\n <===> Start app_Play ====>");
    if (m_idle) {
        if (const std::optional<std::string> path = SelectedPath()) {
            OpenClip(*path);
            m_playingRow = m_selectedIndex;
            m_view.MarkPlayingRow(m_idle ? -1 : m_playingRow);
            trace("\r\n ===> End Play Video File , Find Selected File");
        }
    }
    if (m_player.RunActive() && m_player.PlayStatus() == PlayState::Paused)
        Resume();
    trace("===> End app_Play");
}

void PlaybackSession::OpenClip(const std::string &path)
{
    // The recording's log sits beside its front clip, wherever the chosen one is.
    m_gpsLogPath = library::GpsLogPathFor(path, [this](const std::string &p) { return m_view.FileExists(p); });
    m_playingClip = path;
    StartClipEngine(path);
}

void PlaybackSession::StartClipEngine(const std::string &path)
{
    m_view.SetBusyCursor(true);
    trace("\r\n");
    trace(path);
    trace("\r\n");
    m_view.PlaceVideoHost();
    trace("\r\n < Start FFMPEG");
    // One run at a time: a request while one is in progress is dropped.
    if (m_idle && !m_closed && !m_player.RunActive() && m_player.PlayStatus() == PlayState::Idle) {
        m_player.ResetClipLength();
        m_stopRequested = false;
        m_logLoaded = false;
        m_resuming = false;
        if (m_player.Start(path))
            m_idle = false;
    }
    m_view.SetBusyCursor(false);
}

bool PlaybackSession::StopAndWait(bool traceUnreset)
{
    if (!m_idle) {
        Stop();
        ++m_waitDepth;
        m_view.PumpUntil([this] { return m_idle || m_closed; }, kWaitRounds, kWaitStepMs);
        --m_waitDepth;
        if (!m_idle && traceUnreset)
            trace("Status UnReset");
    }
    return !m_closed && !m_closePending;
}

void PlaybackSession::SwitchToSelected()
{
    // Inside another command's wait: that command plays the selection when
    // its wait ends.
    if (m_waitDepth > 0 || m_closed || m_closePending)
        return;
    if (!SelectedPath())
        return;
    if (!StopAndWait(true))
        return;
    PlayPause();
}

void PlaybackSession::OpenAndPlay(const std::string &path)
{
    if (m_waitDepth > 0 || m_closed || m_closePending)
        return;
    if (!StopAndWait(true))
        return;
    m_movingOn = false;
    OpenClip(path);
    m_playingRow = m_view.RowOfPath(path);
    m_view.MarkPlayingRow(m_idle ? -1 : m_playingRow);
    m_view.ShowPlayButton(false);
    if (!m_watchdog && !m_idle) {
        m_view.StartWatchdog();
        m_watchdog = true;
    }
}

void PlaybackSession::Close()
{
    if (m_closed)
        return;
    if (!m_closePending && !m_idle) {
        Stop();
        m_closePending = true;
        return; // the closed notice repeats the command
    }
    m_closed = true;
    if (m_watchdog) {
        m_view.StopWatchdog();
        m_watchdog = false;
    }
    m_view.EndWindow();
}

void PlaybackSession::Seek(int second)
{
    if (m_player.RunActive())
        m_player.Seek(second);
}

void PlaybackSession::StepFrame()
{
    if (m_player.RunActive()) {
        m_player.StepFrame();
        m_player.SetPlayStatus(PlayState::Paused);
    }
    m_view.ShowPlayButton(false);
}

void PlaybackSession::WindowChangeBegins()
{
    if (m_changeDepth++ == 0)
        m_pausedForChange = CheckPlayStatus(true) == 1;
}

void PlaybackSession::WindowChangeEnds()
{
    if (m_changeDepth == 0 || --m_changeDepth > 0)
        return;
    // Resume only the run that was paused for the change, never start one.
    if (m_pausedForChange && m_player.RunActive() && m_player.PlayStatus() == PlayState::Paused)
        Resume();
    m_pausedForChange = false;
}

void PlaybackSession::OnWatchdog()
{
    if (m_resuming && m_player.RunActive() && m_player.PlayStatus() == PlayState::Idle && m_player.EnginePaused()) {
        if (++m_stuckResumeTicks >= 2) {
            trace("===> Resume met a frame step, resume again");
            m_stuckResumeTicks = 0;
            m_player.ResumeEngine();
        }
    } else {
        m_stuckResumeTicks = 0;
    }
    if (m_player.RunActive() && !m_playingClip.empty() && !m_view.FileExists(m_playingClip)) {
        trace("===> Clip file is gone, stop");
        Stop();
        // Not the user's stop: a clip that never got going is passed over
        // like one that failed to open, whichever of the two came first.
        m_stopRequested = false;
    }
}

// ---- Notices ----------------------------------------------------------------

PlaybackSession::TimeNotice PlaybackSession::OnTime(int total, int current)
{
    TimeNotice n;
    if (current < 0)
        current = 0;
    // A length of 0 is a clip of unknown length (a stream still being
    // written, a container without a duration): it plays all the same.
    if (total < 0 || (total > 0 && total < current))
        return n;
    n.accepted = true;
    n.second = current;
    n.total = total;
    n.lengthKnown = total > 0;
    // Only a live run may be marked playing: a notice handled after the run
    // ended would otherwise leave the state at 1 for good.
    if (m_player.PlayStatus() == PlayState::Idle && m_player.RunActive()) {
        m_view.ShowPlayButton(true);
        m_player.SetPlayStatus(PlayState::Playing);
    }
    if (m_player.PlayStatus() != PlayState::Idle)
        m_resuming = false;
    if (!m_idle && !m_logLoaded) {
        m_logLoaded = true;
        n.loadLog = true;
        if (const std::optional<std::string> next = NextClipPath())
            m_player.PrepareNext(*next);
    }
    return n;
}

void PlaybackSession::AfterTime(int current)
{
    if (current <= 1 && m_restoreForeground != 0) {
        m_view.GiveForegroundTo(m_restoreForeground);
        m_restoreForeground = 0;
    }
}

void PlaybackSession::OnClosed()
{
    trace("Close FFMPEG > \r\n");
    m_view.ShowStopped();
    const bool ours = !m_idle;
    m_idle = true;
    if (m_player.PlayStatus() != PlayState::Idle) {
        trace("Status Incrorrect");
        m_player.SetPlayStatus(PlayState::Idle);
    }
    const bool failed = ours && !m_stopRequested && !m_player.MediaInfoSeen();
    m_stopRequested = false;
    m_view.MarkPlayingRow(-1);
    if (m_closePending) {
        Close();
        return;
    }
    if (!failed)
        return;
    // A drive that moves on by itself goes past a clip it cannot play; a
    // clip the user chose stops there.
    const bool movingOn = m_movingOn && m_waitDepth == 0 && !m_closed;
    m_movingOn = false;
    m_view.ShowCannotPlay(m_playingClip, movingOn);
    if (movingOn) {
        trace("===> Clip cannot be played, moving on");
        PlayNextClip();
    }
}

void PlaybackSession::OnReachedEnd()
{
    // Only right after the closed notice of the run that ran out: inside a
    // wait, or once another run started, the notice is stale.
    if (m_waitDepth > 0 || !m_idle || m_closePending || m_closed) {
        trace("===> End of clip ignored");
        return;
    }
    m_restoreForeground = 0;
    if (!m_view.IsForeground()) {
        m_restoreForeground = m_view.ForegroundWindow();
        for (int i = 0; i < kForegroundTries; ++i) {
            m_view.BringToFront();
            if (m_view.IsForeground()) {
                trace("\r\n ==> Set Top Most Window Successfully");
                break;
            }
            trace("\r\n ==> Set Top Most Window failed");
        }
    }
    PlayNextClip();
}

int PlaybackSession::PlayingRow() const
{
    if (m_playingClip.empty())
        return -1;
    if (m_playingRow >= 0 && m_view.PathAt(m_playingRow) == m_playingClip)
        return m_playingRow;
    return m_view.RowOfPath(m_playingClip);
}

int PlaybackSession::RowToMoveOnFrom() const
{
    const int row = PlayingRow();
    return row >= 0 ? row : m_view.SelectedRow();
}

std::optional<std::string> PlaybackSession::NextClipPath() const
{
    // What the host plays for a row: its recording's front clip.
    auto recording = [this](const std::string &path) {
        return library::PairForPlaying(path, [this](const std::string &p) { return m_view.FileExists(p); }).front;
    };
    const std::string playing = recording(m_playingClip);
    // The rows after the playing clip that belong to its own recording are
    // passed over when the drive moves on; a few at most.
    constexpr int kTwinRows = 4;
    const int from = RowToMoveOnFrom() + 1;
    for (int row = from; row <= from + kTwinRows; ++row) {
        std::optional<std::string> path = m_view.PathAt(row);
        if (!path)
            return std::nullopt;
        if (std::string front = recording(*path); front != playing)
            return front;
    }
    return std::nullopt;
}

void PlaybackSession::PlayNextClip()
{
    // After the clip that played, whatever the user selected meanwhile.
    const int next = RowToMoveOnFrom() + 1;
    if (!m_view.SelectRow(next)) {
        m_player.ClearReachedEnd();
        return;
    }
    if (!StopAndWait(false))
        return;
    PlayPauseCommand();
    m_movingOn = true;
}

void PlaybackSession::OnFrameRate(int fps)
{
    trace("Frame Rate - " + std::to_string(fps));
}

} // namespace trivex
