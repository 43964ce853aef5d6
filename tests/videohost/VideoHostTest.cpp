// The video host under a real X display: a fake main window (a registered
// message window) records what the host posts and answers as the main
// window does (status 1 on a time message, refit on the picture size).
#include "GlDriver.h"
#include "FakeMainWindow.h"
#include "videohost/CMoviePlayerDlg.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "sample-drive/MediaGen.h"

#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::RegisterWindow;
using platform::UINT;
using platform::UnregisterWindow;
using platform::WPARAM;
namespace mg = trivex::mediagen;

namespace {

using FakeMain = FakeMainWindow;

// Message boxes recorded with the thread that showed them.
class RecordingBoxes : public platform::MessageBoxProvider
{
public:
    RecordingBoxes() : m_previous(platform::SetMessageBoxProvider(this)) {}
    ~RecordingBoxes() override { platform::SetMessageBoxProvider(m_previous); }
    int show(const std::string &text, const std::string &, unsigned type) override
    {
        texts.push_back(text);
        types.push_back(type);
        onGuiThread.push_back(QThread::currentThread() == qApp->thread());
        return platform::IDOK;
    }
    std::vector<std::string> texts; // touched on the GUI thread only, if all is well
    std::vector<unsigned> types;
    std::vector<bool> onGuiThread;

private:
    platform::MessageBoxProvider *m_previous;
};

} // namespace

class VideoHostTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::string m_clip;     // 4 s, 320 x 240
    std::string m_longClip; // 20 s

    std::string makeClip(const char *name, double seconds)
    {
        mg::ClipOptions o;
        o.width = 320;
        o.height = 240;
        o.seconds = seconds;
        const std::string path = m_dir.filePath(QString::fromUtf8(name)).toStdString();
        std::string error;
        if (!mg::WriteClip(path, o, &error))
            qWarning("clip: %s", error.c_str());
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        engine_settings().showStatus = false;
        // SDL opens Mesa's GL driver for its X11 windows and unloads it with
        // each run; kept loaded, its allocations stay attributable to it (the
        // leak checker's suppressions name it).
        testsupport::KeepGlDriverLoaded();
        m_clip = makeClip("REC_00001.MOV", 4);
        m_longClip = makeClip("REC_00002.MOV", 20);
    }

    // Must run first: before any clip the size query gives 1920 x 1080.
    void fitsTheDefaultPictureBeforeAnyClip()
    {
        FakeMain main;
        HostFrame f(main, QSize(600, 400));
        // 600 / 1920 is the smaller scale: 600 x 337, centred vertically.
        QCOMPARE(f.host->VideoArea()->geometry(), QRect(0, 31, 600, 337));
        QVERIFY(!f.host->VideoArea()->isVisible());
        QCOMPARE(f.host->m_videoWidth.load(), 1920);

        f.host->StartPlayback(); // no clip path: nothing starts
        QCOMPARE(f.host->m_running.load(), 0);
        QVERIFY(f.host->IsIdle());
    }

    void playsAClipToItsEnd()
    {
        FakeMain main;
        HostFrame f(main, QSize(600, 400));
        CMoviePlayerDlg *host = f.host;
        host->SetClipPath(m_clip);
        host->StartPlayback();
        QCOMPARE(host->m_running.load(), 1);

        // At second 1 the picture fills the refitted area: 4:3 in 600 x 400.
        QVERIFY(QTest::qWaitFor([&] { return main.seconds().size() >= 2; }, 20000));
        QCOMPARE(host->VideoArea()->geometry(), QRect(33, 0, 533, 400));
        QVERIFY(host->VideoArea()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return std::abs(engine_stats().displayWidth - 533) <= 1; }, 5000));
        QImage shot;
        QTest::qWait(500);
        QVERIFY(QTest::qWaitFor([&] { return ShownFrame(host->VideoArea(), &shot) >= 30; }, 3000));
        QDir().mkpath(QStringLiteral(TRIVEX_BUILD_DIR "/artifacts"));
        shot.save(QStringLiteral(TRIVEX_BUILD_DIR "/artifacts/video_host_playing.png"));

        // A resize while playing keeps the area centred at 4:3, and the
        // engine's picture follows.
        host->resize(500, 400);
        host->UpdateViewSize(true);
        QCOMPARE(host->VideoArea()->geometry(), QRect(0, 12, 500, 375));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const EngineStats s = engine_stats();
                return std::abs(s.displayWidth - 500) <= 1 && std::abs(s.displayHeight - 375) <= 1;
            },
            5000));
        // After this second resize the picture still sits in the area (the
        // drawing window stays at the area's origin).
        QVERIFY(QTest::qWaitFor([&] { return ShownFrame(host->VideoArea()) >= 0; }, 1500));

        QVERIFY(main.waitFor(WM_PLAYER_REACHED_END));
        QVERIFY(QTest::qWaitFor([&] { return host->IsIdle(); }, 5000));
        QCOMPARE(main.count(WM_PLAYER_FRAME_RATE), 1);
        QCOMPARE(main.log.front().msg, (UINT)WM_PLAYER_FRAME_RATE);
        QCOMPARE(main.log.front().w, (WPARAM)30);
        // Each second once, in order (a loaded machine may drop a second's pictures).
        const std::vector<LPARAM> secs = main.seconds();
        QVERIFY(secs.size() >= 3);
        QCOMPARE(secs.front(), 0);
        QCOMPARE(secs.back(), 3);
        QVERIFY(std::is_sorted(secs.begin(), secs.end()) &&
                std::adjacent_find(secs.begin(), secs.end()) == secs.end());
        for (const auto &p : main.log)
            if (p.msg == WM_PLAYER_TIME)
                QCOMPARE(p.w, (WPARAM)4);
        QCOMPARE(main.count(WM_PLAYER_VIDEO_SIZE), 1);
        QCOMPARE(main.count(WM_PLAYER_CLOSED), 1);
        // The size notice comes right after the time message of second 0.
        QCOMPARE(main.log[2].msg, (UINT)WM_PLAYER_VIDEO_SIZE);
        QVERIFY(main.log[2].w > 0 && main.log[2].l > 0);
        const size_t n = main.log.size();
        QCOMPARE(main.log[n - 2].msg, (UINT)WM_PLAYER_CLOSED);
        QCOMPARE(main.log[n - 1].msg, (UINT)WM_PLAYER_REACHED_END);
        // The last picture stays for a clip that may follow.
        QVERIFY(host->VideoArea()->isVisible());
        QVERIFY(engine_surface_kept());
        QVERIFY(ShownFrame(host->VideoArea()) >= 0);
        QCOMPARE(host->m_playStatus.load(), PlayState::Idle);
        QCOMPARE(host->m_running.load(), 0);

        // The clip that just ran out, asked for again: only the end notice.
        host->StartPlayback();
        QCOMPARE(host->m_running.load(), 0);
        QVERIFY(main.waitFor(WM_PLAYER_REACHED_END, 2, 2000));
        QTest::qWait(300);
        QCOMPARE(main.log.size(), n + 1);
        QVERIFY(host->IsIdle());

        // No clip follows: the picture goes as after a stop.
        host->EndDrive();
        QVERIFY(!host->VideoArea()->isVisible());
        QVERIFY(!engine_surface_kept());
    }

    void pauseResumePauseAndDestroyWhilePlaying()
    {
        FakeMain main;
        auto f = std::make_unique<HostFrame>(main, QSize(400, 300));
        CMoviePlayerDlg *host = f->host;
        host->SetClipPath(m_longClip);
        host->StartPlayback();
        QVERIFY(QTest::qWaitFor([&] { return host->m_playStatus == PlayState::Playing; }, 20000));

        host->TogglePause();
        QCOMPARE(host->m_playStatus.load(), PlayState::Paused);
        QVERIFY(QTest::qWaitFor([] { return engine_stats().paused; }, 3000));
        host->TogglePause();
        QCOMPARE(host->m_playStatus.load(), PlayState::Idle);
        QVERIFY(QTest::qWaitFor([] { return !engine_stats().paused; }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return host->m_playStatus == PlayState::Playing; }, 3000)); // the next time message
        host->TogglePause();
        QCOMPARE(host->m_playStatus.load(), PlayState::Paused);
        QVERIFY(QTest::qWaitFor([] { return engine_stats().paused; }, 3000));

        main.host = nullptr;
        f.reset(); // the host goes with its frame while the clip is loaded
        QVERIFY(!engine_stats().running);
        QVERIFY(main.waitFor(WM_PLAYER_CLOSED, 1, 3000));
        QCOMPARE(main.count(WM_PLAYER_REACHED_END), 0);
    }

    void stopEndsTheRunWithoutTheEndNotice()
    {
        FakeMain main;
        HostFrame f(main, QSize(400, 300));
        f.host->SetClipPath(m_longClip);
        f.host->StartPlayback();
        QVERIFY(main.waitFor(WM_PLAYER_VIDEO_SIZE));
        f.host->StopPlayback(false);
        QCOMPARE(f.host->m_running.load(), 0);
        QVERIFY(!f.host->VideoArea()->isVisible());
        QVERIFY(main.waitFor(WM_PLAYER_CLOSED, 1, 5000));
        QVERIFY(QTest::qWaitFor([&] { return f.host->IsIdle(); }, 5000));
        QCOMPARE(main.count(WM_PLAYER_REACHED_END), 0);
        QCOMPARE(f.host->m_playStatus.load(), PlayState::Idle);

        // The same clip again after a stop plays again.
        f.host->StartPlayback();
        QVERIFY(main.waitFor(WM_PLAYER_FRAME_RATE, 2));
        f.host->StopPlayback(false);
        QVERIFY(main.waitFor(WM_PLAYER_CLOSED, 2, 5000));
    }

    // A run that fails shows why in a message box, shown from the
    // user-interface thread, and still ends with the closed notice.
    void engineFailuresAreShownInAMessageBox()
    {
        RecordingBoxes boxes;
        const EngineSettings saved = engine_settings();
        engine_settings().videoCodec = "no-such-decoder";
        engine_settings().audioCodec = "no-such-decoder";
        FakeMain main;
        HostFrame f(main, QSize(400, 300));
        f.host->SetClipPath(m_clip);
        f.host->StartPlayback();
        QVERIFY(main.waitFor(WM_PLAYER_CLOSED, 1, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !boxes.texts.empty(); }, 5000));
        engine_settings() = saved;
        QCOMPARE(boxes.texts.front(), std::string("could not open codecs"));
        QCOMPARE(boxes.types.front(), platform::MB_OK);
        QVERIFY(boxes.onGuiThread.front());
        QCOMPARE(main.count(WM_PLAYER_TIME), 0);
    }
};

QTEST_MAIN(VideoHostTest)
#include "VideoHostTest.moc"
