// The main window under a window manager (openbox), as a person sees it on a
// desktop: full screen, the video area through resizes, maximise, restore and
// full screen while playing and stopped, the readouts' pixels when their
// texts change, and the map inside the window. Pixels are read back from the
// X server, so what SDL drew and what Qt left stale both count.
#include "GlDriver.h"
#include "LocalMapScripts.h"
#include "RunProgram.h"
#include "VireoDlgProbe.h"
#include "engine/Engine.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "sample-drive/MediaGen.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/MapFiles.h"
#include "telemetry/Readouts.h"
#include "telemetry/view/CGSENSOR.h"
#include "telemetry/view/CGoogleMaps.h"
#include "ui/ControlIds.h"
#include "ui/VireoDlg.h"
#include "videohost/CMoviePlayerDlg.h"
#include "widgets/CColorListBox.h"

#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

#include <X11/Xlib.h>
// Xlib's macros that clash with Qt's names.
#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef Unsorted

#include <filesystem>
#include <functional>
#include <memory>

using namespace trivex;
namespace mg = trivex::mediagen;

namespace {

// What the X server shows of a widget's area now, SDL's picture included.
QImage screenGrab(const QWidget *w, QRect area = {})
{
    if (area.isNull())
        area = w->rect();
    const QPoint at = w->mapToGlobal(area.topLeft());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB888);
}

int brightness(QRgb c)
{
    return std::max({qRed(c), qGreen(c), qBlue(c)});
}

// Share of the pixels of `img` inside `r` (all when null) that are lit.
double litShare(const QImage &img, QRect r = {})
{
    if (r.isNull())
        r = img.rect();
    r &= img.rect();
    if (r.isEmpty())
        return 0;
    long lit = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            lit += brightness(img.pixel(x, y)) > 40;
    return double(lit) / (double(r.width()) * r.height());
}

// The bounding box of the lit pixels.
QRect litBox(const QImage &img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (brightness(img.pixel(x, y)) > 40)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Share of the pixels of two images of one size that differ visibly.
double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    long differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            differ += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))}) > 60;
        }
    return double(differ) / (double(a.width()) * a.height());
}

// Whether X window `inner` lies inside `outer` and is mapped and viewable.
bool viewableInside(unsigned long inner, unsigned long outer)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *d = x11 ? x11->display() : nullptr;
    if (!d)
        return false;
    XWindowAttributes attr{};
    if (!XGetWindowAttributes(d, inner, &attr) || attr.map_state != IsViewable)
        return false;
    for (Window w = inner; w;) {
        if (w == outer)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (parent == root)
            return false;
        w = parent;
    }
    return false;
}

} // namespace

class MainWindowStatesTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QTcpServer m_probe; // stands for the map's tile server
    QString m_artifacts = QStringLiteral(TRIVEX_BUILD_DIR "/artifacts");
    std::vector<std::string> m_drive; // clip, log
    int m_run = 0;

    std::unique_ptr<CVireoDlg> start()
    {
        auto dlg = std::make_unique<CVireoDlg>();
        CVireoDlg::Environment env;
        env.documentsFolder = (m_home.path() + "/Documents").toStdString();
        env.tempFolder = (m_home.path() + "/tmp" + QString::number(++m_run)).toStdString();
        dlg->OnInitDialog(env);
        dlg->show();
        if (QTest::qWaitForWindowExposed(dlg.get()))
            (void)QTest::qWaitFor([&] { return !inspect(*dlg).relayoutPending(); });
        return dlg;
    }

    static void selectClip(CVireoDlg &dlg, const std::string &clip)
    {
        for (int row = 0; row < dlg.clipList().Count(); ++row)
            if (dlg.clipList().PathAt(row) == clip)
                dlg.clipListBox()->setCurrentRow(row);
    }

    // Plays `clip` and waits for its picture in the video area.
    static bool playUntilShown(CVireoDlg &dlg, const std::string &clip)
    {
        if (dlg.AddPaths({clip}) != 1)
            return false;
        selectClip(dlg, clip);
        dlg.OnClipDoubleClick();
        CMoviePlayerDlg *host = dlg.videoHost();
        return QTest::qWaitFor(
            [&] {
                return host->m_playStatus == PlayState::Playing && host->VideoArea()->isVisible() &&
                       litShare(screenGrab(host->VideoArea())) > 0.5;
            },
            30000);
    }

    // The video host shows the picture, fitted whole into its area, and
    // black around it; or, with `stopped`, black only (the empty frame).
    static QString videoAreaProblem(CVireoDlg &dlg, bool stopped)
    {
        CMoviePlayerDlg *host = dlg.videoHost();
        const QImage shot = screenGrab(host);
        if (stopped) {
            const double lit = litShare(shot);
            return lit < 0.005 ? QString() : QStringLiteral("%1% lit while stopped").arg(lit * 100, 0, 'f', 1);
        }
        const QRect area = host->VideoArea()->geometry();
        const QRect box = litBox(shot);
        const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
        if (!host->VideoArea()->isVisible() || !near(box.left(), area.left()) || !near(box.top(), area.top()) ||
            !near(box.right(), area.right()) || !near(box.bottom(), area.bottom()))
            return QStringLiteral("picture at %1,%2 %3x%4, area %5,%6 %7x%8")
                .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
        // Whole: the frame mark across the top reads only from an uncropped picture.
        const QImage picture = shot.copy(area);
        if (mg::FindFrameMarkRgb(picture.constBits(), int(picture.bytesPerLine()), picture.width(),
                                 picture.height(), 3, mg::PixelOrder::Rgb, false)
                .index < 0)
            return QStringLiteral("no frame mark in the picture (cropped or stale)");
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QDir().mkpath(m_artifacts);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        QVERIFY(m_probe.listen(QHostAddress::LocalHost));
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kTileUrlValue,
                                   testsupport::TileUrlTemplate(m_probe.serverPort()).toStdString());
        testsupport::InstallLocalMapScripts();
        engine_settings().showStatus = false;
        // Mesa's GL driver stays loaded between runs (see the video host test).
        testsupport::KeepGlDriverLoaded();
        mg::DriveOptions d;
        d.outDir = (m_home.path() + "/drive").toStdString();
        d.clips = 1;
        d.rear = false;
        d.clip.seconds = 30; // outlasts every check; the stop ends it early
        d.gps.brakeAt = {3};
        std::string error;
        QVERIFY2(mg::WriteDrive(d, &m_drive, &error), error.c_str());
        QCOMPARE(m_drive.size(), size_t(2));
    }

    // Full screen covers the screen (the window manager's state), Escape
    // leaves it without closing anything, and so does a double click on the
    // picture; the clip plays on throughout.
    void fullScreenCoversTheScreenAndEscapeOrADoubleClickLeavesIt()
    {
        auto dlg = start();
        QVERIFY(playUntilShown(*dlg, m_drive[0]));
        const QRect normal = dlg->geometry();
        const QRect screen = dlg->screen()->geometry();
        CMoviePlayerDlg *host = dlg->videoHost();

        for (const char *way : {"Escape", "double click"}) {
            dlg->OnFullScreen();
            QCOMPARE(inspect(*dlg).fullScreen(), 1);
            QTRY_COMPARE(dlg->frameGeometry(), screen);
            QVERIFY(dlg->windowState() & Qt::WindowFullScreen);
            QTRY_COMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(),
                         QRect(36, 58, screen.width() - 70, screen.height() - 135));
            QTRY_VERIFY2(videoAreaProblem(*dlg, false).isEmpty(), qPrintable(videoAreaProblem(*dlg, false)));
            if (QByteArray(way) == "Escape") {
                QVERIFY(screenGrab(dlg.get()).save(m_artifacts + "/mainwindow-fullscreen-playing.png"));
                QTest::keyClick(dlg.get(), Qt::Key_Escape);
            } else {
                // A real double click through the X server and the window manager.
                const QPoint c = host->VideoArea()->mapToGlobal(host->VideoArea()->rect().center());
                const ProgramRun xdo =
                    RunProgram(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                                QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")},
                               10000);
                QCOMPARE(xdo.code, 0);
            }
            QTRY_COMPARE(inspect(*dlg).fullScreen(), 0);
            QTRY_COMPARE(dlg->geometry(), normal);
            QVERIFY2(!(dlg->windowState() & Qt::WindowFullScreen), way);
            QVERIFY(dlg->control(IDC_CLIP_LIST)->isVisible());
            QTest::qWait(300);
            QVERIFY2(dlg->isVisible() && !dlg->session().ClosePending(), way);
            QCOMPARE(host->m_running.load(), 1);
        }
        // Outside full screen Escape closes as before (the clip stopped first).
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QTRY_VERIFY(!dlg->isVisible());
        QVERIFY(host->IsIdle());
    }

    // After every change of the window's size or mode, while playing and
    // then stopped, the video area shows the whole picture or the empty
    // frame; also after a stop, and after a clip that cannot be played.
    void videoAreaIsThePictureOrTheEmptyFrame()
    {
        auto dlg = start();
        QVERIFY(playUntilShown(*dlg, m_drive[0]));
        const QRect normal = dlg->geometry();
        const std::pair<const char *, std::function<void()>> changes[] = {
            {"resized larger", [&] { dlg->setGeometry(QRect(normal.topLeft(), QSize(1200, 700))); }},
            {"resized smaller", [&] { dlg->setGeometry(normal); }},
            {"maximised", [&] { dlg->OnMaximize(); }},
            {"restored", [&] { dlg->OnMaximize(); }},
            {"full screen", [&] { dlg->SetFullScreenMode(true); }},
            {"normal screen", [&] { dlg->SetFullScreenMode(false); }},
        };
        QStringList problems;
        const auto check = [&](const QString &when, bool stopped) {
            QString problem;
            (void)QTest::qWaitFor([&] { return (problem = videoAreaProblem(*dlg, stopped)).isEmpty(); }, 5000);
            if (!problem.isEmpty()) {
                problems << when + ": " + problem;
                screenGrab(dlg.get()).save(m_artifacts + "/mainwindow-states-" + QString(when).replace(' ', '-') +
                                           ".png");
            }
        };
        for (bool stopped : {false, true}) {
            for (const auto &[name, change] : changes) {
                change();
                check(QString::fromLatin1(name) + (stopped ? " (stopped)" : " (playing)"), stopped);
            }
            if (!stopped) {
                dlg->OnStop();
                QTRY_VERIFY(dlg->session().Idle() && dlg->videoHost()->IsIdle());
                check(QStringLiteral("stopped"), true);
            }
        }
        // A clip that cannot be played leaves the empty frame, not the last picture.
        QVERIFY(playUntilShown(*dlg, m_drive[0]));
        platform::CapturingMessageBoxes boxes;
        const std::string broken = (m_home.path() + "/BROKEN.MOV").toStdString();
        {
            QFile f(QString::fromStdString(broken));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        QCOMPARE(dlg->AddPaths({broken}), 1);
        selectClip(*dlg, broken);
        dlg->OnClipDoubleClick();
        QTRY_VERIFY(dlg->session().Idle() && dlg->videoHost()->IsIdle() && !boxes.shown().empty());
        check(QStringLiteral("failed clip"), true);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        dlg->OnClose();
        QTRY_VERIFY(!dlg->isVisible());
    }

    // A readout whose text gets shorter shows exactly the new text on the
    // skin (no digits of the old one beside it); after a stop the readouts
    // are blank, the needle rests and the graph has no curves.
    void readoutsShowExactlyTheirTextAndGoBlankAtStop()
    {
        auto dlg = start();
        QVERIFY(playUntilShown(*dlg, m_drive[0]));
        QTest::keyClick(dlg->control(IDC_CLIP_LIST), Qt::Key_Space); // pause: the seconds are ours
        QCOMPARE(dlg->videoHost()->m_playStatus.load(), PlayState::Paused);
        const telemetry::CGpsTelemetry &gps = dlg->clipTelemetry().Log();
        QTRY_VERIFY(gps.m_hasGSensor);
        const int total = dlg->videoHost()->m_totalSeconds;
        // Two seconds whose G-force X text gets shorter ("-0.012" then "0.25").
        int longer = -1, shorter = -1;
        for (int a = 1; a < total - 1 && shorter < 0; ++a)
            for (int b = 1; b < total - 1 && shorter < 0; ++b) {
                const std::string ta = ReadoutsFor(gps, a, total, SpeedUnit::Kph).gx;
                const std::string tb = ReadoutsFor(gps, b, total, SpeedUnit::Kph).gx;
                if (tb.size() > 1 && ta.size() > tb.size()) {
                    longer = a;
                    shorter = b;
                }
            }
        QVERIFY2(shorter >= 0, "the drive has no readout that gets shorter");

        const int ids[] = {IDC_GFORCE_X, IDC_GFORCE_Y, IDC_GFORCE_Z, IDC_LATITUDE, IDC_SPEED};
        // The screen over each readout's old and new place against the skin
        // with the label drawn on it.
        const auto readoutsProblem = [&](const std::map<int, QRect> &before) {
            QStringList problems;
            for (int id : ids) {
                QWidget *label = dlg->control(id);
                const QRect area = (before.at(id) | label->geometry()).adjusted(-2, -2, 2, 2);
                // The skin, and on it every label reaching into the area (the
                // readouts' boxes overlap), in their stacking order.
                QImage expected =
                    inspect(*dlg).backBuffer().copy(area).convertToFormat(QImage::Format_RGB888);
                QPainter painter(&expected);
                for (QLabel *other : dlg->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
                    if (other->isVisible() && other->geometry().intersects(area))
                        painter.drawPixmap(other->pos() - area.topLeft(), other->grab());
                painter.end();
                const double differ = differingShare(screenGrab(dlg.get(), area), expected);
                if (differ > 0.02)
                    problems << QStringLiteral("%1 \"%2\": %3% differ")
                                    .arg(id)
                                    .arg(static_cast<QLabel *>(label)->text())
                                    .arg(differ * 100, 0, 'f', 1);
            }
            return problems.join("; ");
        };
        const auto geometries = [&] {
            std::map<int, QRect> g;
            for (int id : ids)
                g[id] = dlg->control(id)->geometry();
            return g;
        };
        dlg->OnPlayerTime(total, longer);
        QTest::qWait(200);
        const std::map<int, QRect> before = geometries();
        dlg->OnPlayerTime(total, shorter);
        QCOMPARE(static_cast<QLabel *>(dlg->control(IDC_GFORCE_X))->text(),
                 QString::fromStdString(ReadoutsFor(gps, shorter, total, SpeedUnit::Kph).gx));
        QString problem;
        QVERIFY2(QTest::qWaitFor([&] { return (problem = readoutsProblem(before)).isEmpty(); }, 3000),
                 qPrintable(problem));

        const std::map<int, QRect> playing = geometries();
        dlg->OnStop();
        QTRY_VERIFY(dlg->session().Idle() && dlg->videoHost()->IsIdle());
        for (int id : {IDC_GFORCE_X, IDC_GFORCE_Y, IDC_GFORCE_Z, IDC_LATITUDE, IDC_LONGITUDE, IDC_ALTITUDE, IDC_SPEED})
            QVERIFY2(static_cast<QLabel *>(dlg->control(id))->text().trimmed().isEmpty(), qPrintable(QString::number(id)));
        QCOMPARE(inspect(*dlg).needleSpeed(), 0);
        QVERIFY2(QTest::qWaitFor([&] { return (problem = readoutsProblem(playing)).isEmpty(); }, 3000),
                 qPrintable(problem));
        // No curve colour left in the graph's plot box.
        CGSENSOR *graph = dlg->gsensorGraph();
        const QImage plot = screenGrab(graph, QRect(0, 0, graph->width() * 9 / 10, graph->height()));
        int curves = 0;
        for (int y = 0; y < plot.height(); ++y)
            for (int x = 0; x < plot.width(); ++x) {
                const QRgb c = plot.pixel(x, y);
                const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
                const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
                curves += hi > 150 && lo < 60;
            }
        QCOMPARE(curves, 0);

        // Closed in full screen, the window keeps its own size for the next start.
        const QSize normal = dlg->size();
        dlg->SetFullScreenMode(true);
        QTRY_COMPARE(dlg->frameGeometry(), dlg->screen()->geometry());
        dlg->OnClose();
        QTRY_VERIFY(!dlg->isVisible());
        CRegInfo reg;
        QVERIFY(reg.OpenKey("SOFTWARE\\TrivexApp\\Settings"));
        int32_t width = 0, height = 0;
        reg.ReadDword("Width", width);
        reg.ReadDword("Height", height);
        QCOMPARE(QSize(width, height), normal);
    }

    // Under a window manager the map page shows inside the main window's map
    // frame, not as a window of its own; without a route the frame says why.
    void mapShowsInsideTheWindowOrSaysWhy()
    {
        // The same clip with a log that never has a fix, and without any log.
        const std::filesystem::path folder = (m_home.path() + "/nofix").toStdString();
        mg::DriveOptions d;
        d.outDir = folder.string();
        d.clips = 1;
        d.rear = false;
        d.clip.seconds = 4;
        d.gps.lostFixFrom = 0;
        d.gps.lostFixTo = 100;
        std::vector<std::string> noFix;
        std::string error;
        QVERIFY2(mg::WriteDrive(d, &noFix, &error), error.c_str());
        const std::string noLog = (folder / "ALONE.MOV").string();
        std::filesystem::copy_file(noFix[0], noLog);

        auto dlg = start();
        auto *reason = static_cast<QLabel *>(dlg->control(IDC_MAP_FRAME));
        QVERIFY(reason->pixmap().isNull());
        QCOMPARE(reason->text(), QStringLiteral("No clip playing"));

        CGoogleMaps *map = dlg->mapView();
        QVERIFY(playUntilShown(*dlg, m_drive[0]));
        QTRY_VERIFY(map->isVisible() && map->Browser()->isVisible());
        QWidget *browserWindow = map->Browser()->window();
        QTRY_VERIFY2(viewableInside(browserWindow->winId(), dlg->winId()),
                     "the map page is not inside the main window");
        QTRY_VERIFY(map->Browser()->page()->url().isValid());
        // The page is drawn where the frame is: more than the frame's two colours.
        QTRY_VERIFY(litShare(screenGrab(map)) > 0.5);

        const std::pair<std::string, QString> cases[] = {
            {noFix[0], QStringLiteral("Waiting for a GPS fix")},
            {noLog, QStringLiteral("No GPS log for this clip")},
        };
        for (const auto &[clip, text] : cases) {
            dlg->OnStop();
            QTRY_VERIFY(dlg->session().Idle() && dlg->videoHost()->IsIdle());
            QCOMPARE(reason->text(), QStringLiteral("No clip playing"));
            QVERIFY(playUntilShown(*dlg, clip));
            QTRY_COMPARE(reason->text(), text);
            QVERIFY(!map->isVisible());
            QVERIFY(reason->isVisible());
        }
        QVERIFY(screenGrab(dlg.get()).save(m_artifacts + "/mainwindow-map-reason.png"));
        dlg->OnClose();
        QTRY_VERIFY(!dlg->isVisible());
    }
};

int main(int argc, char **argv)
{
    testsupport::RegisterLocalMapScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    MainWindowStatesTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "MainWindowStatesTest.moc"
