// The playback session's view of the video host window (user-interface
// thread only). It holds a reference to the window's host pointer, because
// the host is created by the first layout; every call is a no-op without it.
#pragma once

#include "ui/PlaybackSession.h"

class CMoviePlayerDlg;

namespace trivex {

class VideoHostPlayer : public PlayerPort
{
public:
    explicit VideoHostPlayer(CMoviePlayerDlg *const &host) : m_host(host) {}

    PlayState PlayStatus() const override;
    void SetPlayStatus(PlayState status) override;
    bool RunActive() const override;
    bool MediaInfoSeen() const override;
    void ClearReachedEnd() override;
    void ResetClipLength() override;
    bool Start(const std::string &path) override;
    void Stop() override;
    void TogglePause() override;
    void StepFrame() override;
    void Seek(int second) override;
    bool EnginePaused() const override;
    void ResumeEngine() override;
    bool PlaysWithoutSound() const override;
    void SetVolume(int percent, bool muted) override;
    void SetSpeed(double factor) override;
    void PrepareNext(const std::string &path) override;

private:
    CMoviePlayerDlg *const &m_host;
};

} // namespace trivex
