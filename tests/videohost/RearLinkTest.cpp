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

const char kPeer[] = TRIVEX_BUILD_DIR "/tests/platform/platform_link_peer";

// A stand-in for the rear player program: appends its argument count and
// arguments to a log, one per line. As a `window` it then becomes a peer
// that publishes a "Rear Video" window (same process, its id in pid.txt).
class PlayerDouble
{
public:
    explicit PlayerDouble(const QTemporaryDir &dir, bool window = false)
        : program(dir.filePath(window ? "tailcam-peer" : "tailcam-double").toStdString()),
          log(dir.filePath("starts.log").toStdString()), pidFile(dir.filePath("pid.txt").toStdString())
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" << log << "'\n";
        if (window)
            script << "echo $$ > '" << pidFile << "'\nexec '" << kPeer << "' '" << RearLink::kCaption << "'\n";
        script.close();
        ::chmod(program.c_str(), 0700);
    }
    pid_t pid() const
    {
        std::ifstream in(pidFile);
        long p = 0;
        in >> p;
        return pid_t(p);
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
    std::string program, log, pidFile;
};

std::string ownerArg()
{
    return std::to_string(::getpid());
}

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
        // Only the place the main window ended at goes out.
        const OwnerPlace moving{7, {10, 10, 995, 559}, {40, 60, 600, 340}};
        const OwnerPlace there{7, {300, 20, 995, 559}, {330, 70, 600, 340}};
        link.Place(moving);
        link.Place(there);
        const std::string clip = path("A_00001R.MOV");
        link.Open(clip);
        link.Pause();
        link.Resume();
        link.FrameStep();
        link.Seek(500);
        link.Seek(-20);
        link.Seek(1400);
        link.Speed(0.25);
        link.Speed(40); // clamped to 16x
        std::atomic<bool> written{false};
        QVERIFY(link.Snapshot("/pics/Snap-1R.jpg", [&] { written = true; }));
        link.Open("");
        link.Hide();
        link.Show();
        // Every call only queues: nothing has arrived before this thread runs its loop.
        QVERIFY(rear.log.empty());
        QVERIFY(QTest::qWaitFor([&] { return link.Idle(); }, 10000));
        const std::vector<Received> want = {
            {WM_COPYDATA, 0, RVCD_PLACE, FormatOwnerPlace(there)},
            {WM_COPYDATA, 0, RVCD_OPEN, clip},
            {RVM_PAUSE, 0},
            {RVM_PLAY, 0},
            {RVM_FRAME_STEP, 0},
            {RVM_SEEK, 500},
            {RVM_SEEK, 0},
            {RVM_SEEK, 1000},
            {RVM_SPEED, 25},
            {RVM_SPEED, 1600},
            {WM_COPYDATA, 0, RVCD_SNAPSHOT, "/pics/Snap-1R.jpg"},
            {RVM_STOP, 0},
            {RVM_HIDE, 0},
            {RVM_SHOW, 0},
        };
        QCOMPARE(rear.log.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            QVERIFY2(rear.log[i] == want[i], qPrintable(QString::number(i)));
        QCOMPARE(rear.log[1].bytes, uint32_t(clip.size() + 1)); // the path and its NUL
        QVERIFY(written);
        QTest::qWait(200);
        QVERIFY(dbl.lines().empty());
    }

    // Without a rear window: nothing is sent, and opening a paired clip
    // starts the player with this process as its owner and the path as one
    // argument, never through a shell.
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
        QVERIFY(dbl.waitForLines(4));
        QCOMPARE(dbl.lines(), (std::vector<std::string>{"3", "--owner", ownerArg(), odd}));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
        QVERIFY(!written); // never delivered: no rear window

        PlayerDouble hidden(m_dir);
        ::unlink(hidden.log.c_str());
        RearLink other(hidden.program);
        other.StartHidden();
        QVERIFY(hidden.waitForLines(3));
        QCOMPARE(hidden.lines(), (std::vector<std::string>{"2", "--owner", ownerArg()}));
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
        QVERIFY(dbl.waitForLines(4));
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
        QCOMPARE(dbl.lines().size(), size_t(4)); // started once only
    }

    // Another viewer's rear window (same user, same caption) is not ours:
    // this link starts its own player and never sends to the other.
    void anotherViewersRearIsNotOurs()
    {
        QProcess peer;
        peer.start(QString::fromLatin1(kPeer), {QString::fromLatin1(RearLink::kCaption)});
        QVERIFY(peer.waitForReadyRead(10000));
        HWND other = 0;
        QVERIFY(LookupWindow(RearLink::kCaption, &other) == WindowLookup::Found);
        QVERIFY(PostMessage(other, 0x2001, 0, 1));

        PlayerDouble dbl(m_dir);
        ::unlink(dbl.log.c_str());
        RearLink link(dbl.program);
        link.StartHidden();
        link.Open(path("A_00001R.MOV"));
        link.Pause();
        QVERIFY(dbl.waitForLines(3));
        QVERIFY(QTest::qWaitFor([&] { return link.Idle(); }, 10000));
        QCOMPARE(SendMessage(other, 0x2002, 0, 0), LRESULT(1)); // only the test's own post arrived
        QCOMPARE(SendMessage(other, WM_CLOSE, 0, 0), LRESULT(7));
        QVERIFY(peer.waitForFinished(5000));
    }

    // A rear window that does not answer is busy, not gone: no second player.
    void busyIsNotGone()
    {
        PlayerDouble dbl(m_dir, true);
        ::unlink(dbl.log.c_str());
        RearLink link(dbl.program);
        link.StartHidden();
        QVERIFY(dbl.waitForLines(3));
        HWND remote = 0;
        QVERIFY(QTest::qWaitFor([&] { return LookupWindow(RearLink::kCaption, &remote) == WindowLookup::Found; },
                                10000));
        QVERIFY(PostMessage(remote, 0x2004, 0, 6000)); // the peer sleeps 6 s

        QElapsedTimer clock;
        clock.start();
        HWND h = 0;
        QVERIFY(LookupWindow(RearLink::kCaption, &h) == WindowLookup::NoAnswer);
        link.Open(path("A_00001R.MOV"));
        QVERIFY(QTest::qWaitFor([&] { return link.Idle(); }, 10000));
        QVERIFY(clock.elapsed() < 5500); // every lookup is bounded (2 s each)
        QTest::qWait(300);
        QCOMPARE(dbl.lines().size(), size_t(3)); // not started again

        QVERIFY(QTest::qWaitFor([&] { return LookupWindow(RearLink::kCaption, &h) == WindowLookup::Found; },
                                10000));
        SendMessage(h, WM_CLOSE, 0, 0);
        QVERIFY(QTest::qWaitFor([&] { return LookupWindow(RearLink::kCaption) == WindowLookup::None; }, 5000));
        link.Open(path("A_00001R.MOV")); // gone: now a player is started
        QVERIFY(dbl.waitForLines(3 + 4));
        QVERIFY(QTest::qWaitFor([&] { return LookupWindow(RearLink::kCaption, &h) == WindowLookup::Found; },
                                10000));
        SendMessage(h, WM_CLOSE, 0, 0);
    }

    // A rear player that hangs (stopped) never holds up this thread: every
    // call returns at once, the hung window is left alone for a while, and
    // once it answers again it gets the next message.
    void aHungRearNeverHoldsTheWindow()
    {
        PlayerDouble dbl(m_dir, true);
        ::unlink(dbl.log.c_str());
        RearLink link(dbl.program);
        link.StartHidden();
        QVERIFY(QTest::qWaitFor([&] { return LookupWindow(RearLink::kCaption) == WindowLookup::Found; }, 10000));
        const pid_t pid = dbl.pid();
        QVERIFY(pid > 0);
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
        QCOMPARE(dbl.lines().size(), size_t(3)); // hung is not gone: no second player

        HWND h = 0;
        QVERIFY(LookupWindow(RearLink::kCaption, &h) == WindowLookup::Found);
        SendMessage(h, WM_CLOSE, 0, 0);
        QVERIFY(QTest::qWaitFor([&] { return LookupWindow(RearLink::kCaption) == WindowLookup::None; }, 5000));
    }
};

QTEST_GUILESS_MAIN(RearLinkTest)
#include "RearLinkTest.moc"
