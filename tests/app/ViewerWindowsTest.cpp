// The viewer and its rear window as a person at the screen meets them, under
// a window manager: the real trivex-viewer and tailcam programs, each test in
// a session of its own (runtime, config and home folders), inspected through
// X (xdotool, xwininfo, xprop, screen grabs) and the viewer's trace.
#include "RunProgram.h"
#include "platform/RearPlace.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

const QString kMainCaption = QStringLiteral("Trivex Orla Mk7 ");
const QString kRearCaption = QStringLiteral("Rear Video");

QString sh(const QString &command, int timeoutMs = 10000)
{
    return RunProgram(QStringLiteral("sh"), {QStringLiteral("-c"), command}, timeoutMs).text();
}

// Visible top-level windows with exactly this caption.
QStringList windows(const QString &caption)
{
    const QString out = sh(QStringLiteral("xdotool search --onlyvisible --name '^%1$'").arg(caption));
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

QString focusedName()
{
    QString name = QString::fromUtf8(
        RunProgram(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}, 10000)
            .out);
    if (name.endsWith(QLatin1Char('\n')))
        name.chop(1);
    return name; // the main window's caption ends in a blank
}

QRect clientGeometry(const QString &id)
{
    const QString info = sh(QStringLiteral("xwininfo -id %1").arg(id));
    auto field = [&](const char *name) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        return re.match(info).captured(1).toInt();
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

// A window with what the window manager put around it.
QRect outerGeometry(const QString &id)
{
    const QString info = sh(QStringLiteral("xwininfo -id %1").arg(id));
    auto field = [&](const char *name) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        return re.match(info).captured(1).toInt();
    };
    QRect r(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    const QString extents = sh(QStringLiteral("xprop -id %1 _NET_FRAME_EXTENTS").arg(id));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
    if (m.hasMatch())
        r.adjust(-m.captured(1).toInt(), -m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
    return r;
}

QRect toRect(const platform::ScreenBox &b)
{
    return {b.x, b.y, b.w, b.h};
}

// What the close box does: ask the window manager to close the window.
void closeByWindowManager(const QString &id)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    const char name[] = "_NET_CLOSE_WINDOW";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
    QVERIFY(atom);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = id.toUInt();
    ev.type = atom->atom;
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = 2; // from a pager, as a person's click
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
    xcb_flush(c);
}

QImage grab(const QRect &r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(
        QImage::Format_RGB888);
}

// Mean absolute difference per channel of two grabs of one area.
double difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y), *q = b.constScanLine(y);
        for (int x = 0; x < a.width() * 3; ++x)
            sum += std::abs(int(p[x]) - int(q[x]));
    }
    return sum / (double(a.width()) * a.height() * 3);
}

// A session of one user: its own runtime, config and home folders.
struct Session
{
    QTemporaryDir dir;
    Session()
    {
        dir.setAutoRemove(!qEnvironmentVariableIsSet("TRIVEX_KEEP_SESSIONS"));
        for (const char *sub : {"run", "config", "home", "data"})
            QDir(dir.path()).mkdir(QLatin1String(sub));
        QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment environment(const QString &trace) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("TRIVEX_TAILCAM"), QStringLiteral(TAILCAM));
        env.insert(QStringLiteral("TRIVEX_TRACE"), trace);
        return env;
    }
    // Settings written as the programs would find them.
    void writeSetting(const char *key, std::initializer_list<std::pair<const char *, int32_t>> values) const
    {
        const QByteArray old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        CRegInfo reg;
        QVERIFY(reg.CreateKey(key));
        for (const auto &[name, value] : values)
            QVERIFY(reg.WriteDword(name, value));
        qputenv("XDG_CONFIG_HOME", old);
    }
};

class Viewer
{
public:
    Viewer(const Session &session, const QStringList &args, const QString &name = QStringLiteral("viewer"))
        : m_trace(session.dir.filePath(name + QStringLiteral(".trace")))
    {
        m_process.setProcessEnvironment(session.environment(m_trace));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VIEWER), args);
    }
    ~Viewer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    QString trace() const
    {
        QFile f(m_trace);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool traceHas(const QString &text, int ms = 30000) const
    {
        return QTest::qWaitFor([&] { return trace().contains(text); }, ms);
    }
    // The rear window placed again once the window manager's frame was
    // known (late on a busy machine), as the rear player's trace says.
    bool rearFramed(int ms = 40000) const
    {
        return QTest::qWaitFor(
            [&] {
                const QString t = trace();
                const int at = t.lastIndexOf(QStringLiteral("Rear window placed at "));
                return at >= 0 &&
                       !t.mid(at).section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("(frame 0,0,0,0)"));
            },
            ms);
    }
    // Where the viewer last told its rear window it is.
    std::optional<platform::OwnerPlace> place() const
    {
        const QString t = trace();
        const int at = t.lastIndexOf(QStringLiteral("Rear place: "));
        if (at < 0)
            return std::nullopt;
        const QString line = t.mid(at + 12).section(QLatin1Char('\n'), 0, 0).trimmed();
        return platform::ParseOwnerPlace(line.toStdString());
    }

private:
    QString m_trace;
    QProcess m_process;
};

// The tailcam processes started with --owner PID.
QStringList tailcamsOf(qint64 owner)
{
    const ProgramRun pgrep = RunProgram(
        QStringLiteral("pgrep"),
        {QStringLiteral("-f"), QStringLiteral("^%1 --owner %2( |$)").arg(QStringLiteral(TAILCAM)).arg(owner)}, 10000);
    return QString::fromUtf8(pgrep.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class ViewerWindowsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_media;
    QString m_driveA, m_driveB;

    // Waits until the rear window has stayed shown in one place for a moment
    // (settled where it goes; a clip's end hides it for a while).
    QString shownRear(int ms = 40000)
    {
        QString id;
        QRect where;
        int shownFor = 0;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList rear = windows(kRearCaption);
                const QRect now = rear.isEmpty() ? QRect() : outerGeometry(rear.first());
                const bool same = !rear.isEmpty() && rear.first() == id && now == where;
                shownFor = same ? shownFor + 1 : 0;
                id = rear.isEmpty() ? QString() : rear.first();
                where = now;
                if (shownFor >= 4)
                    return true;
                QTest::qWait(250);
                return false;
            },
            ms);
        return shownFor >= 4 ? id : QString();
    }

    // The viewers a failed case left running end here (their rear players
    // follow them), so that the next case starts on an empty screen rather
    // than failing in its turn.
    static void endLeftovers()
    {
        QProcess::execute(QStringLiteral("pkill"),
                          {QStringLiteral("-KILL"), QStringLiteral("-P"),
                           QString::number(QCoreApplication::applicationPid()), QStringLiteral("-f"),
                           QStringLiteral("^%1( |$)").arg(QLatin1String(VIEWER))});
    }

private slots:
    // The last test's rear player ends within a second of its viewer.
    void init()
    {
        const auto empty = [] { return windows(kRearCaption).isEmpty() && windows(kMainCaption).isEmpty(); };
        if (!QTest::qWaitFor(empty, 10000))
            endLeftovers();
        QVERIFY(QTest::qWaitFor(empty, 10000));
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            endLeftovers();
    }

    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_driveA = m_media.filePath(QStringLiteral("A"));
        m_driveB = m_media.filePath(QStringLiteral("B"));
        for (const auto &[dir, prefix, clips] : {std::tuple{m_driveA, "A", "2"}, std::tuple{m_driveB, "B", "1"}}) {
            const ProgramRun gen = RunProgram(
                QStringLiteral(SAMPLE_DRIVE),
                {QStringLiteral("--out"), dir, QStringLiteral("--clips"), QLatin1String(clips), QStringLiteral("--seconds"),
                 QStringLiteral("10"), QStringLiteral("--size"), QStringLiteral("320x180"), QStringLiteral("--prefix"),
                 QLatin1String(prefix), QStringLiteral("--quiet")});
            QCOMPARE(gen.code, 0);
        }
    }

    // At first start the rear window covers no more of the front picture
    // than its lower-right quarter; where the screen has room beside the
    // main window, none of it.
    void rearWindowAtFirstStart_data()
    {
        QTest::addColumn<bool>("leftEdge");
        QTest::newRow("centred: inset") << false;
        QTest::newRow("at the left edge: beside") << true;
    }
    void rearWindowAtFirstStart()
    {
        QFETCH(bool, leftEdge);
        Session session;
        if (leftEdge)
            session.writeSetting("SOFTWARE\\TrivexApp\\Settings",
                                 {{"Width", 995}, {"Height", 559}, {"Window", 0}, {"Left", 1}, {"Top", 1}});
        Viewer viewer(session, {QStringLiteral("--play"), m_driveA});
        QVERIFY(viewer.rearFramed());
        const QString rear = shownRear();
        QVERIFY(!rear.isEmpty());
        const auto place = viewer.place();
        QVERIFY(place);
        const QRect outer = outerGeometry(rear);
        const QRect video = toRect(place->video), main = toRect(place->frame);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY2(screen.contains(outer), qPrintable(QStringLiteral("rear %1,%2").arg(outer.x()).arg(outer.y())));
        if (leftEdge) {
            QVERIFY(!outer.intersects(main));
            QVERIFY(outer.width() >= 320);
        } else {
            const QRect corner(video.center(), video.bottomRight());
            const QRect covered = outer.intersected(video);
            QVERIFY(!covered.isEmpty());
            QVERIFY2(corner.adjusted(-2, -2, 2, 2).contains(covered),
                     qPrintable(QStringLiteral("covered %1,%2 %3x%4 of %5,%6 %7x%8")
                                    .arg(covered.x()).arg(covered.y()).arg(covered.width()).arg(covered.height())
                                    .arg(video.x()).arg(video.y()).arg(video.width()).arg(video.height())));
            QVERIFY(covered.width() * covered.height() >= video.width() * video.height() / 8);
        }
        QCOMPARE(focusedName(), kMainCaption);
    }

    // The rear window shows at every clip start without taking the keyboard:
    // after the start and after the move to the next clip, Space pauses.
    void mainWindowKeepsTheKeyboard()
    {
        Session session;
        Viewer viewer(session, {QStringLiteral("--play"), m_driveA});
        QVERIFY(!shownRear().isEmpty());
        QCOMPARE(focusedName(), kMainCaption);
        QVERIFY(viewer.traceHas(QStringLiteral("A_00002.MOV] "), 40000)); // the next clip plays
        QVERIFY(!shownRear().isEmpty());
        QCOMPARE(focusedName(), kMainCaption);

        const auto place = viewer.place();
        QVERIFY(place);
        const QRect video = toRect(place->video).intersected(QRect(toRect(place->video).topLeft(),
                                                                   QSize(place->video.w / 2, place->video.h / 2)));
        // Playing: the picture moves; paused after Space: two grabs some
        // time apart stay alike.
        const auto movesWithin = [&](int gapMs) {
            const QImage a = grab(video);
            QTest::qWait(gapMs);
            return difference(a, grab(video)) > 1;
        };
        QVERIFY(QTest::qWaitFor([&] { return movesWithin(300); }, 10000));
        sh(QStringLiteral("xdotool key space"));
        QVERIFY2(QTest::qWaitFor([&] { return !movesWithin(600); }, 10000), "still moving after Space");
        QCOMPARE(viewer.process().state(), QProcess::Running);
    }

    // Closing the rear window (its close box) hides the rear view for the
    // session: the viewer plays on, the next clip does not bring it back,
    // R does.
    void closingTheRearKeepsTheViewer()
    {
        Session session;
        Viewer viewer(session, {QStringLiteral("--play"), m_driveA});
        const QString rear = shownRear();
        QVERIFY(!rear.isEmpty());
        closeByWindowManager(rear);
        QVERIFY(QTest::qWaitFor([] { return windows(kRearCaption).isEmpty(); }, 5000));
        QVERIFY(viewer.traceHas(QStringLiteral("A_00002.MOV] "), 40000)); // the next clip plays
        QTest::qWait(2500);
        QVERIFY(windows(kRearCaption).isEmpty());
        QCOMPARE(viewer.process().state(), QProcess::Running);
        QCOMPARE(windows(kMainCaption).size(), 1);
        QCOMPARE(focusedName(), kMainCaption);
        sh(QStringLiteral("xdotool key r"));
        QVERIFY(QTest::qWaitFor([] { return !windows(kRearCaption).isEmpty(); }, 5000));
        QCOMPARE(focusedName(), kMainCaption);
    }

    // A rear window the user moved and resized opens there at the next start.
    void aRememberedPlaceIsUsedAtTheNextStart()
    {
        Session session;
        QRect moved;
        {
            Viewer viewer(session, {QStringLiteral("--play"), m_driveA});
            QVERIFY(viewer.rearFramed()); // what moves it from now on is the user
            const QString rear = shownRear();
            QVERIFY(!rear.isEmpty());
            sh(QStringLiteral("xdotool windowsize %1 400 225 windowmove %1 640 40").arg(rear));
            QVERIFY(QTest::qWaitFor([&] { return clientGeometry(rear).size() == QSize(400, 225); }, 10000));
            // The rear player stores its place when the window manager has
            // placed it; read it once it stays put.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const QRect a = clientGeometry(rear);
                    QTest::qWait(300);
                    moved = clientGeometry(rear);
                    return a == moved;
                },
                10000));
            QCOMPARE(focusedName(), kMainCaption);
            sh(QStringLiteral("xdotool key Escape"));
            const qint64 pid = viewer.pid();
            QVERIFY(viewer.process().waitForFinished(20000));
            QVERIFY(QTest::qWaitFor([] { return windows(kRearCaption).isEmpty(); }, 5000));
            // The old rear player ends with its viewer, its place stored.
            QVERIFY(QTest::qWaitFor([&] { return tailcamsOf(pid).isEmpty(); }, 10000));
        }
        Viewer again(session, {QStringLiteral("--play"), m_driveA}, QStringLiteral("again"));
        const QString rear = shownRear();
        QVERIFY(!rear.isEmpty());
        const QRect now = clientGeometry(rear);
        QVERIFY2(now == moved,
                 qPrintable(QStringLiteral("%1,%2 %3x%4 instead of %5,%6 %7x%8")
                                .arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height())
                                .arg(moved.x()).arg(moved.y()).arg(moved.width()).arg(moved.height())));
    }

    // A second start hands its path and --play to the running viewer, which
    // plays it, and exits; no second window opens.
    void aSecondStartHandsOver()
    {
        Session session;
        Viewer first(session, {m_driveA});
        QVERIFY(QTest::qWaitFor([] { return windows(kMainCaption).size() == 1; }, 40000));
        const QString clip = m_driveB + QStringLiteral("/B_00001.MOV");
        Viewer second(session, {QStringLiteral("--play"), clip}, QStringLiteral("second"));
        QVERIFY(second.process().waitForFinished(20000));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(first.traceHas(QStringLiteral("Handed over: 1 path(s), play")));
        QVERIFY(first.traceHas(clip + QStringLiteral("]")));
        QCOMPARE(windows(kMainCaption).size(), 1);
        QVERIFY(!shownRear().isEmpty());
        QCOMPARE(windows(kRearCaption).size(), 1);
    }

    // --new-window: a second viewer of its own with its own rear window;
    // ending it leaves the first and its rear window alone.
    void newWindowGivesIndependentViewers()
    {
        Session session;
        Viewer first(session, {QStringLiteral("--play"), m_driveA});
        QVERIFY(!shownRear().isEmpty());
        Viewer second(session, {QStringLiteral("--new-window"), QStringLiteral("--play"), m_driveB},
                      QStringLiteral("second"));
        // Two rear windows (not necessarily shown at the same moment: each
        // hides between clips).
        QSet<QString> rears;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QString &id : windows(kRearCaption))
                    rears.insert(id);
                return rears.size() == 2;
            },
            40000));
        const QStringList mains = windows(kMainCaption);
        QCOMPARE(mains.size(), 2);
        // The second opens off the first, not exactly over it.
        QVERIFY(clientGeometry(mains[0]).topLeft() != clientGeometry(mains[1]).topLeft());
        // (A copy started while the first was still starting hands over and ends.)
        QVERIFY(QTest::qWaitFor([&] { return tailcamsOf(first.pid()).size() == 1; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return tailcamsOf(second.pid()).size() == 1; }, 10000));
        QVERIFY(!first.trace().contains(QStringLiteral("B_00001.MOV")));

        const qint64 secondPid = second.pid();
        second.process().terminate();
        QVERIFY(second.process().waitForFinished(10000));
        QVERIFY(QTest::qWaitFor([&] { return tailcamsOf(secondPid).isEmpty(); }, 5000));
        QCOMPARE(tailcamsOf(first.pid()).size(), 1);
        QCOMPARE(first.process().state(), QProcess::Running);
    }
};

QTEST_MAIN(ViewerWindowsTest)
#include "ViewerWindowsTest.moc"
