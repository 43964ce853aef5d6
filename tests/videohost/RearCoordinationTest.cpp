// The video host driving a fake "Rear Video" window in this process while a
// generated recording plays: what the rear window gets for open, pause,
// resume, frame step, seek, snapshot and the end of the clip, and snapshots
// that hold the picture shown on screen.
#include "GlDriver.h"
#include "FakeMainWindow.h"
#include "videohost/CMoviePlayerDlg.h"
#include "platform/Messages.h"
#include "platform/WindowLink.h"
#include "sample-drive/MediaGen.h"

#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace platform;
namespace mg = trivex::mediagen;

namespace {

struct Received
{
    UINT msg;
    LPARAM l;
    uintptr_t kind;
    std::string text;
};

class FakeRear
{
public:
    FakeRear()
    {
        hwnd = RegisterWindow([this](UINT msg, WPARAM, LPARAM l) -> LRESULT {
            if (msg == RVM_SYNC) { // kept apart: they come with every second
                syncs.push_back(l);
                return 1;
            }
            Received r{msg, l, 0, {}};
            if (msg == WM_COPYDATA) {
                const auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(l);
                r.l = 0;
                r.kind = cds->dwData;
                r.text = static_cast<const char *>(cds->lpData);
            }
            log.push_back(r);
            return 1;
        });
        PublishWindow(hwnd, "Rear Video");
    }
    ~FakeRear() { UnregisterWindow(hwnd); }
    std::vector<UINT> messages() const
    {
        std::vector<UINT> m; // a repeated hide counts once
        for (const auto &r : log) {
            const UINT id = r.msg == WM_COPYDATA ? UINT(r.kind) : r.msg;
            if (m.empty() || id != RVM_HIDE || m.back() != RVM_HIDE)
                m.push_back(id);
        }
        return m;
    }
    HWND hwnd = 0;
    std::vector<Received> log;
    std::vector<LPARAM> syncs; // RVM_SYNC times (ms)
};

using FakeMain = FakeMainWindow;

int fileFrame(const std::string &path, QSize *size = nullptr)
{
    QImage img(QString::fromStdString(path));
    if (size)
        *size = img.size();
    img = img.convertToFormat(QImage::Format_RGB888);
    return mg::ReadFrameIndexRgb(img.constBits(), img.bytesPerLine(), img.width(), img.height(), 3,
                                 mg::PixelOrder::Rgb, false);
}

} // namespace

class RearCoordinationTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::vector<std::string> m_files; // front, rear, log of one recording

    bool playing(CMoviePlayerDlg *host)
    {
        return QTest::qWaitFor(
            [&] { return host->m_playStatus == PlayState::Playing && ShownFrame(host->VideoArea()) >= 0; },
            20000);
    }

private slots:
    void initTestCase()
    {
        engine_settings().showStatus = false;
        testsupport::KeepGlDriverLoaded();
        mg::DriveOptions o;
        o.outDir = m_dir.path().toStdString();
        o.clips = 1;
        o.clip.seconds = 4;
        o.clip.width = 320;
        o.clip.height = 180;
        std::string error;
        QVERIFY2(mg::WriteDrive(o, &m_files, &error), error.c_str());
        QCOMPARE(m_files.size(), size_t(3));
        // A clip of its own, without a rear twin.
        mg::ClipOptions alone;
        alone.seconds = 2;
        QVERIFY(mg::WriteClip(m_dir.filePath("SOLO_00009.MOV").toStdString(), alone, &error));
    }

    void mirrorsEachCommandInOrder()
    {
        FakeRear rear;
        FakeMain main;
        HostFrame f(main);
        CMoviePlayerDlg *host = f.host;
        // The rear clip chosen: the front twin plays here, the rear one there.
        host->SetClipPath(m_files[1]);
        host->StartPlayback();
        QCOMPARE(host->ClipPath(), m_files[0]);
        QVERIFY(playing(host));
        QVERIFY(QTest::qWaitFor([&] { return !rear.log.empty(); }, 5000));
        QCOMPARE(rear.log.size(), size_t(1));
        QCOMPARE(rear.log[0].kind, RVCD_OPEN);
        QCOMPARE(rear.log[0].text, m_files[1]);

        // Each command is given time to land: a resume that reaches the
        // engine during its step would leave it paused.
        host->TogglePause();
        QTest::qWait(300);
        host->FrameStep();
        QCOMPARE(host->m_playStatus.load(), PlayState::Paused);
        QTest::qWait(300);
        // Paused after the step: the rear is told the time of the front
        // picture on screen (frame n began at n / 30 s).
        const int stepped = ShownFrame(host->VideoArea());
        QVERIFY(stepped > 0);
        QVERIFY(QTest::qWaitFor(
            [&] { return !rear.syncs.empty() && rear.syncs.back() == std::lround(stepped * 1000.0 / 30); },
            2000));
        rear.syncs.clear();
        host->MirrorSeek(500);
        engine_seek_permille(500);
        QTest::qWait(300);
        host->TogglePause();
        // Playing again: the front clock every second.
        QVERIFY(QTest::qWaitFor([&] { return rear.syncs.size() >= 2; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return host->m_playStatus == PlayState::Playing; }, 5000));
        // A step from playing: the step alone, which pauses the rear player too.
        host->FrameStep();
        QTest::qWait(300);
        // The drive's next recording (here the same one): its rear twin is read ahead.
        host->PrepareNext(m_files[0]);
        host->TogglePause();
        QVERIFY(QTest::qWaitFor([&] { return main.count(WM_PLAYER_REACHED_END) == 1; }, 20000));
        // Run out, the rear window keeps its last picture for the next clip...
        QTest::qWait(500);
        std::vector<UINT> want = {UINT(RVCD_OPEN), RVM_PAUSE,         RVM_FRAME_STEP, RVM_SEEK,
                                  RVM_PLAY,        RVM_FRAME_STEP,    UINT(RVCD_PREPARE), RVM_PLAY};
        QCOMPARE(rear.messages(), want);
        QCOMPARE(rear.log[3].l, LPARAM(500));
        QCOMPARE(rear.log[6].text, m_files[1]);
        // ...until the window says that none follows.
        host->EndDrive();
        QVERIFY(QTest::qWaitFor([&] { return !rear.log.empty() && rear.log.back().msg == RVM_HIDE; }, 5000));
        want.push_back(RVM_HIDE);
        QCOMPARE(rear.messages(), want);
        QVERIFY(QTest::qWaitFor([&] { return host->IsIdle(); }, 5000));

        // A clip without a rear twin stops the rear clip.
        host->SetClipPath(m_dir.filePath("SOLO_00009.MOV").toStdString());
        host->StartPlayback();
        QVERIFY(QTest::qWaitFor([&] { return rear.log.back().msg == RVM_STOP; }, 5000));
        host->StopPlayback(false);
        QVERIFY(QTest::qWaitFor([&] { return rear.log.back().msg == RVM_HIDE; }, 5000));
        host->Shutdown();
    }

    // A start the front refuses (another run holds the engine) leaves the
    // rear window as it was: both start, or neither.
    void refusedStartLeavesTheRearAlone()
    {
        FakeRear rear;
        FakeMain main, otherMain;
        HostFrame f(main), other(otherMain);
        other.host->SetClipPath(m_dir.filePath("SOLO_00009.MOV").toStdString());
        other.host->StartPlayback();
        QVERIFY(playing(other.host));
        rear.log.clear();
        f.host->SetClipPath(m_files[0]);
        f.host->StartPlayback();
        QCOMPARE(f.host->m_running.load(), 0);
        QCOMPARE(rear.messages(), std::vector<UINT>{});
        other.host->StopPlayback(false);
        QVERIFY(QTest::qWaitFor([&] { return other.host->IsIdle(); }, 5000));
        other.host->Shutdown();
        f.host->Shutdown();
    }

    // The saved picture is the one on screen, in the format of its name,
    // and the rear window is asked for its picture beside it first.
    void snapshotHoldsTheShownPicture()
    {
        FakeRear rear;
        FakeMain main;
        HostFrame f(main);
        CMoviePlayerDlg *host = f.host;
        QVERIFY(!host->SaveSnapshot(m_dir.filePath("none.jpg").toStdString(), {})); // nothing shown yet
        host->SetClipPath(m_files[0]);
        host->StartPlayback();
        QVERIFY(playing(host));
        QTest::qWait(700);
        host->TogglePause();
        QTest::qWait(400);
        const int shown = ShownFrame(host->VideoArea());
        QVERIFY(shown > 0);
        for (const char *name : {"s.png", "s.jpg", "s.bmp"}) {
            const std::string path = m_dir.filePath(name).toStdString();
            QVERIFY2(host->SaveSnapshot(path, {}), name);
            QSize size;
            QCOMPARE(fileFrame(path, &size), shown);
            QCOMPARE(size, QSize(320, 180));
            const std::string rearName = m_dir.filePath(QString(name).replace(".", "R.")).toStdString();
            QVERIFY(QTest::qWaitFor(
                [&] { return rear.log.back().kind == RVCD_SNAPSHOT && rear.log.back().text == rearName; }, 5000));
        }
        QVERIFY(!host->SaveSnapshot(m_dir.filePath("missing/s.jpg").toStdString(), {}));
        host->StopPlayback(false);
        host->Shutdown();
    }
};

QTEST_MAIN(RearCoordinationTest)
#include "RearCoordinationTest.moc"
