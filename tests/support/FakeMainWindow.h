// The main window's side of the video host's protocol, for tests of the
// host: a registered message window that records what the host posts and
// answers as the main window does (playing on the first time message, a
// refit on the picture size); the frame the host sits in; and the frame
// index a generated clip shows on the screen.
#pragma once

#include "platform/Messages.h"
#include "sample-drive/MediaGen.h"
#include "videohost/CMoviePlayerDlg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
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

// The frame the host sits in, as the main window's video frame: a shown
// top-level window with the host placed 10 pixels in and sized to `size`.
struct HostFrame
{
    explicit HostFrame(FakeMainWindow &main, QSize size = QSize(480, 280))
    {
        window.setStyleSheet(QStringLiteral("background: rgb(40, 40, 40)"));
        window.setGeometry(20, 20, size.width() + 20, size.height() + 20);
        host = new CMoviePlayerDlg(&window, main.hwnd);
        host->setGeometry(10, 10, size.width(), size.height());
        main.host = host;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        host->UpdateViewSize(false);
    }
    QWidget window;
    CMoviePlayerDlg *host;
};

// The frame index shown in `area` (a generated clip's mark), read from a
// grab of the screen a little wider than the area; -1 when none is found.
inline int ShownFrame(QWidget *area, QImage *shot = nullptr)
{
    const QPoint at = area->mapToGlobal(QPoint(0, 0));
    const QImage img = QGuiApplication::primaryScreen()
                           ->grabWindow(0, at.x() - 4, at.y() - 4, area->width() + 8, area->height() + 8)
                           .toImage()
                           .convertToFormat(QImage::Format_RGB888);
    if (shot)
        *shot = img;
    namespace mg = trivex::mediagen;
    return mg::FindFrameMarkRgb(img.constBits(), img.bytesPerLine(), img.width(), img.height(), 3,
                                mg::PixelOrder::Rgb, false)
        .index;
}
