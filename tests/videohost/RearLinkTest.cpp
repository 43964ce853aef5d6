// The main side of the rear player: clip pairing, the messages a fake
// "Rear Video" window in this process receives, starting a double of the
// rear player (never a shell, one argument), the bounded wait for a started
// player, and a busy rear window told apart from a missing one.
#include "videohost/RearLink.h"
#include "platform/Messages.h"
#include "platform/WindowLink.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sys/stat.h>

using namespace platform;

namespace {

struct Received
{
    UINT msg;
    LPARAM l = 0;
    uintptr_t kind = 0;
    std::string text{};
    uint32_t bytes = 0;
    bool operator==(const Received &o) const
    {
        return msg == o.msg && l == o.l && kind == o.kind && text == o.text;
    }
};

// A "Rear Video" window in this process that records what it gets.
class FakeRear
{
public:
    FakeRear()
    {
        hwnd = RegisterWindow([this](UINT msg, WPARAM, LPARAM l) -> LRESULT {
            Received r{msg, l};
            if (msg == WM_COPYDATA) {
                const auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(l);
                r.l = 0;
                r.kind = cds->dwData;
                r.bytes = cds->cbData;
                r.text = static_cast<const char *>(cds->lpData);
            }
            log.push_back(r);
            return 1;
        });
    }
    ~FakeRear() { UnregisterWindow(hwnd); }
    bool publish() { return PublishWindow(hwnd, RearLink::kCaption); }
    HWND hwnd = 0;
    std::vector<Received> log;
};

// A stand-in for the rear player program: appends its argument count and
// arguments to a log, one per line.
class PlayerDouble
{
public:
    explicit PlayerDouble(const QTemporaryDir &dir)
        : program(dir.filePath("tailcam-double").toStdString()), log(dir.filePath("starts.log").toStdString())
    {
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" << log << "'\n";
        ::chmod(program.c_str(), 0700);
    }
    std::vector<std::string> lines() const
    {
        std::ifstream in(log);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    bool waitForLines(size_t n) const
    {
        return QTest::qWaitFor([&] { return lines().size() >= n; }, 5000);
    }
    std::string program, log;
};

void touch(const std::string &path)
{
    std::ofstream(path) << "x";
}

} // namespace

class RearLinkTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    std::string path(const char *name) const { return m_dir.filePath(name).toStdString(); }

private slots:
    void pairing()
    {
        for (const char *name : {"A_00001.MOV", "A_00001R.MOV", "B_00002R.MOV", "C_00003.MOV", "D_00004.mov",
                                 "D_00004R.mov", "H_00008.Mov", "H_00008R.Mov", "E_00005.MP4", "E_00005R.MP4", "F.MOV.d"})
            touch(path(name));
        QDir(m_dir.path()).mkdir(QStringLiteral("G_00007R.MOV")); // a folder is no clip
        touch(path("G_00007.MOV"));
        const struct
        {
            const char *chosen, *front, *rear;
        } cases[] = {
            {"A_00001.MOV", "A_00001.MOV", "A_00001R.MOV"},  // front chosen
            {"A_00001R.MOV", "A_00001.MOV", "A_00001R.MOV"}, // rear chosen: its front plays here
            {"B_00002R.MOV", "B_00002R.MOV", ""},            // front twin missing: plays alone
            {"C_00003.MOV", "C_00003.MOV", ""},              // no rear twin
            {"D_00004.mov", "D_00004.mov", "D_00004R.mov"},  // lower case, as the clip list pairs
            {"D_00004R.mov", "D_00004.mov", "D_00004R.mov"},
            {"H_00008.Mov", "H_00008.Mov", ""},              // mixed case: no camera writes it
            {"E_00005.MP4", "E_00005.MP4", "E_00005R.MP4"}, // an "R" after the number pairs on any ending
            {"F.MOV.d", "F.MOV.d", ""},
            {"G_00007.MOV", "G_00007.MOV", ""},
        };
        for (const auto &c : cases) {
            const ClipPair p = PairClip(path(c.chosen));
            QCOMPARE(p.front, path(c.front));
            QCOMPARE(p.rear, *c.rear ? path(c.rear) : std::string());
        }
        QCOMPARE(PairClip("").front, std::string());
        QCOMPARE(PairClip("/R.MOV").rear, std::string());
    }

    void programChoice()
    {
        PlayerDouble dbl(m_dir);
        qputenv("TRIVEX_TAILCAM", QByteArray::fromStdString(dbl.program));
        QCOMPARE(RearLink::DefaultProgram(), dbl.program);
        qputenv("TRIVEX_TAILCAM", "tailcam-double"); // never relative to the working folder
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QCOMPARE(RearLink::DefaultProgram(), std::string());
        qputenv("TRIVEX_TAILCAM", "none");
        QCOMPARE(RearLink::DefaultProgram(), std::string());
        qunsetenv("TRIVEX_TAILCAM");
    }

    void messagesInOrder()
    {
        FakeRear rear;
        QVERIFY(rear.publish());
        PlayerDouble dbl(m_dir);
        RearLink link(dbl.program);
        link.StartHidden(); // a rear window is there: nothing started
        const std::string clip = path("A_00001R.MOV");
        link.Open(clip);
        link.Pause();
        link.Resume();
        link.FrameStep();
        link.Seek(500);
        link.Seek(-20);
        link.Seek(1400);
        std::atomic<bool> written{false};
        QVERIFY(link.Snapshot("/pics/Snap-1R.jpg", [&] { written = true; }));
        link.Open("");
        link.Hide();
        // Every call only queues: nothing has arrived before this thread runs its loop.
        QVERIFY(rear.log.empty());
        QVERIFY(QTest::qWaitFor([&] { return link.Idle(); }, 10000));
        const std::vector<Received> want = {
            {WM_COPYDATA, 0, RVCD_OPEN, clip},
            {RVM_PAUSE, 0},
            {RVM_PLAY, 0},
            {RVM_FRAME_STEP, 0},
            {RVM_SEEK, 500},
            {RVM_SEEK, 0},
            {RVM_SEEK, 1000},
            {WM_COPYDATA, 0, RVCD_SNAPSHOT, "/pics/Snap-1R.jpg"},
            {RVM_STOP, 0},
            {RVM_HIDE, 0},
        };
        QCOMPARE(rear.log.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            QVERIFY2(rear.log[i] == want[i], qPrintable(QString::number(i)));
        QCOMPARE(rear.log[0].bytes, uint32_t(clip.size() + 1)); // the path and its NUL
        QVERIFY(written);
        QTest::qWait(200);
        QVERIFY(dbl.lines().empty());
    }

    // Without a rear window: nothing is sent, and opening a paired clip
    // starts the player with the path as its one argument, never through a shell.
    void startsThePlayerWithOneArgument()
    {
        PlayerDouble dbl(m_dir);
        RearLink link(dbl.program);
        link.Pause();
        link.Seek(300);
        link.Hide();
        std::atomic<bool> written{false};
        QVERIFY(link.Snapshot("/pics/x.jpg", [&] { written = true; }));
        QVERIFY(!link.Snapshot(""));
        QVERIFY(!link.Snapshot("/" + std::string(kMaxCopyData, 'x')));
        const std::string odd = path("it's \"odd\" $(touch pwned) ;x R.MOV");
        link.Open(odd);
        QVERIFY(dbl.waitForLines(2));
        QCOMPARE(dbl.lines(), (std::vector<std::string>{"1", odd}));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
        QVERIFY(!written); // never delivered: no rear window

        PlayerDouble hidden(m_dir);
        ::unlink(hidden.log.c_str());
        RearLink other(hidden.program);
        other.StartHidden();
        QVERIFY(hidden.waitForLines(1));
        QCOMPARE(hidden.lines(), std::vector<std::string>{"0"});
        RearLink none("");
        none.Open(odd); // no program: nothing to start, nothing breaks
    }

    // A started player that has not published its window yet is waited for
    // (bounded) instead of being joined by a second one.
    void waitsForAStartedPlayer()
    {
        PlayerDouble dbl(m_dir);
        ::unlink(dbl.log.c_str());
        RearLink link(dbl.program);
        link.Open(path("A_00001R.MOV"));
        QVERIFY(dbl.waitForLines(2));
        FakeRear rear; // the player's window, published a little later
        QTimer::singleShot(400, [&] { rear.publish(); });
        QElapsedTimer clock;
        clock.start();
        link.Open(path("C_00003R.MOV"));
        QVERIFY(QTest::qWaitFor([&] { return !rear.log.empty(); }, RearLink::kPublishWaitMs));
        QVERIFY(clock.elapsed() < RearLink::kPublishWaitMs);
        QCOMPARE(rear.log.size(), size_t(1));
        QCOMPARE(rear.log[0].text, path("C_00003R.MOV"));
        QTest::qWait(200);
        QCOMPARE(dbl.lines().size(), size_t(2)); // started once only
    }

    // A rear window that does not answer is busy, not gone: no second player.
    void busyIsNotGone()
    {
        QProcess peer;
        peer.start(QStringLiteral(TRIVEX_BUILD_DIR "/tests/platform/platform_link_peer"),
                   {QString::fromLatin1(RearLink::kCaption)});
        QVERIFY(peer.waitForReadyRead(10000));
        HWND remote = 0;
        QVERIFY(LookupWindow(RearLink::kCaption, &remote) == WindowLookup::Found);
        QVERIFY(PostMessage(remote, 0x2004, 0, 6000)); // the peer sleeps 6 s

        PlayerDouble dbl(m_dir);
        ::unlink(dbl.log.c_str());
        RearLink link(dbl.program);
        QElapsedTimer clock;
        clock.start();
        HWND h = 0;
        QVERIFY(LookupWindow(RearLink::kCaption, &h) == WindowLookup::NoAnswer);
        link.Open(path("A_00001R.MOV"));
        QVERIFY(QTest::qWaitFor([&] { return link.Idle(); }, 10000));
        QVERIFY(clock.elapsed() < 5500); // every lookup is bounded (2 s each)
        QTest::qWait(300);
        QVERIFY(dbl.lines().empty());

        QVERIFY(QTest::qWaitFor([&] { return LookupWindow(RearLink::kCaption, &h) == WindowLookup::Found; },
                                10000));
        SendMessage(h, WM_CLOSE, 0, 0);
        QVERIFY(peer.waitForFinished(5000));
        QVERIFY(LookupWindow(RearLink::kCaption, &h) == WindowLookup::None);
        link.Open(path("A_00001R.MOV")); // gone: now a player is started
        QVERIFY(dbl.waitForLines(2));
    }

    // A rear player that hangs (stopped) never holds up this thread: every
    // call returns at once, the hung window is left alone for a while, and
    // once it answers again it gets the next message.
    void aHungRearNeverHoldsTheWindow()
    {
        QProcess peer;
        peer.start(QStringLiteral(TRIVEX_BUILD_DIR "/tests/platform/platform_link_peer"),
                   {QString::fromLatin1(RearLink::kCaption)});
        QVERIFY(peer.waitForReadyRead(10000));
        const pid_t pid = pid_t(peer.processId());
        PlayerDouble dbl(m_dir);
        ::unlink(dbl.log.c_str());
        RearLink link(dbl.program);
        link.Open(path("A_00001R.MOV"));
        QVERIFY(QTest::qWaitFor([&] { return link.Idle(); }, 10000));
        QVERIFY(::kill(pid, SIGSTOP) == 0);

        // The longest this thread went without running its loop.
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longestGap = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        tick.start(20);
        std::atomic<bool> hungWrote{false};
        QVERIFY(link.Snapshot("/pics/hung.jpg", [&] { hungWrote = true; }));
        for (int second = 0; second < 6; ++second) {
            link.Pause();
            link.Seek(100 * second);
            link.Sync(second);
            link.Resume();
            QTest::qWait(500);
        }
        tick.stop();
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        QVERIFY(!hungWrote);

        QVERIFY(::kill(pid, SIGCONT) == 0);
        QTest::qWait(RearLink::kQuietMs + 1000); // the time it is left alone runs out
        std::atomic<bool> wrote{false};
        QVERIFY(link.Snapshot("/pics/after.jpg", [&] { wrote = true; }));
        QVERIFY(QTest::qWaitFor([&] { return wrote.load(); }, 3 * RearLink::kQuietMs + 2 * RearLink::kSendMs));
        QVERIFY(dbl.lines().empty()); // hung is not gone: no second player

        HWND h = 0;
        QVERIFY(LookupWindow(RearLink::kCaption, &h) == WindowLookup::Found);
        SendMessage(h, WM_CLOSE, 0, 0);
        QVERIFY(peer.waitForFinished(5000));
    }
};

QTEST_GUILESS_MAIN(RearLinkTest)
#include "RearLinkTest.moc"
