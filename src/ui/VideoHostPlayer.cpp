/*
 * Adapts the playback session's PlayerPort calls to the video host window. It reads the host
 * through a reference to the main window's pointer, so a host created after construction is used
 * by later calls. While that pointer is null, most calls do nothing or report idle, false or not
 * running. SetVolume always goes to a static host setting, and SetSpeed does so when no host
 * exists, so both take effect before any host is made.
 */
#include "ui/VideoHostPlayer.h"

#include "videohost/CMoviePlayerDlg.h"

namespace trivex {

PlayState VideoHostPlayer::PlayStatus() const
{
    // The status is loaded as an atomic value; without a host it is Idle.
    return m_host ? m_host->m_playStatus.load() : PlayState::Idle;
}

void VideoHostPlayer::SetPlayStatus(PlayState status)
{
    if (m_host)
        m_host->m_playStatus = status;
}

bool VideoHostPlayer::RunActive() const
{
    return m_host && m_host->m_running != 0;
}

bool VideoHostPlayer::MediaInfoSeen() const
{
    return m_host && m_host->m_mediaInfoSeen != 0;
}

void VideoHostPlayer::ClearReachedEnd()
{
    if (m_host)
        m_host->EndDrive();
}

void VideoHostPlayer::ResetClipLength()
{
    if (m_host)
        m_host->m_totalSeconds = 0;
}

bool VideoHostPlayer::Start(const std::string &path)
{
    if (!m_host)
        return false;
    // The clip path is set first, so StartPlayback has it to work with.
    m_host->SetClipPath(path);
    m_host->StartPlayback();
    // StartPlayback may decline (the clip that just ran out, asked again).
    return m_host->m_running != 0;
}

void VideoHostPlayer::Stop()
{
    if (m_host)
        m_host->StopPlayback(false);
}

void VideoHostPlayer::TogglePause()
{
    // An idle host ignores pause toggles.
    if (m_host && m_host->m_playStatus != PlayState::Idle)
        m_host->TogglePause();
}

void VideoHostPlayer::StepFrame()
{
    if (m_host)
        m_host->FrameStep(); // the rear window's step, then the engine's
}

void VideoHostPlayer::Seek(int second)
{
    if (m_host)
        m_host->Seek(second);
}

bool VideoHostPlayer::EnginePaused() const
{
    return m_host && m_host->EnginePaused();
}

void VideoHostPlayer::ResumeEngine()
{
    if (m_host)
        m_host->ResumeEngine();
}

void VideoHostPlayer::SetVolume(int percent, bool muted)
{
    // Static: reaches the host's shared volume whether or not a host exists.
    CMoviePlayerDlg::SetVolume(percent, muted);
}

void VideoHostPlayer::SetSpeed(double factor)
{
    // Without a host, the factor is kept for the runs to come.
    if (m_host)
        m_host->SetSpeed(factor);
    else
        CMoviePlayerDlg::SetSpeedOfNextRuns(factor);
}

void VideoHostPlayer::PrepareNext(const std::string &path)
{
    if (m_host)
        m_host->PrepareNext(path);
}

bool VideoHostPlayer::PlaysWithoutSound() const
{
    // False while no host exists, whatever the static check would report.
    return m_host && CMoviePlayerDlg::PlaysWithoutSound();
}

} // namespace trivex
