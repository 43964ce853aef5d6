// The main window's side of the video host's protocol, for tests of the
// host: a registered message window that records what the host posts and
// answers as the main window does (playing on the first time message, a
// refit on the picture size).
#pragma once

#include "platform/Messages.h"
#include "videohost/CMoviePlayerDlg.h"

#include <QtTest>

#include <vector>

class FakeMainWindow
{
public:
    struct Posted
    {
        platform::UINT msg;
        platform::WPARAM w;
        platform::LPARAM l;
    };

    FakeMainWindow()
    {
        using namespace platform;
        hwnd = RegisterWindow([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg < WM_PLAYER_TIME || msg > WM_PLAYER_REACHED_END)
                return 0;
            log.push_back({msg, w, l});
            if (!host)
                return 0;
            if (msg == WM_PLAYER_TIME && host->m_playStatus == PlayState::Idle)
                host->m_playStatus = PlayState::Playing;
            if (msg == WM_PLAYER_VIDEO_SIZE)
                host->UpdateViewSize(true);
            return 0;
        });
    }
    ~FakeMainWindow() { platform::UnregisterWindow(hwnd); }
    FakeMainWindow(const FakeMainWindow &) = delete;
    FakeMainWindow &operator=(const FakeMainWindow &) = delete;

    int count(platform::UINT msg) const
    {
        int n = 0;
        for (const auto &p : log)
            n += p.msg == msg;
        return n;
    }
    // The current seconds of the time messages, in order.
    std::vector<platform::LPARAM> seconds() const
    {
        std::vector<platform::LPARAM> s;
        for (const auto &p : log)
            if (p.msg == platform::WM_PLAYER_TIME)
                s.push_back(p.l);
        return s;
    }
    bool waitFor(platform::UINT msg, int n = 1, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return count(msg) >= n; }, ms);
    }

    platform::HWND hwnd = 0;
    CMoviePlayerDlg *host = nullptr;
    std::vector<Posted> log;
};
