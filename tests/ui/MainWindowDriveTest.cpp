// The drive tools in the main window, driven the way a user reaches them: the
// clip list's context menu exports tracks through the save dialog (scripted),
// N and P jump between the G-sensor events of the playing clip, the trip
// summary of the drive shows once a clip has started, and the tile map's
// route shows speeds and takes clicks into the drive's next clip.
#include "GlDriver.h"
#include "LocalMapScripts.h"
#include "SecondWatcher.h"
#include "VireoDlgProbe.h"
#include "engine/Engine.h"
#include "videohost/CMoviePlayerDlg.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/WindowLink.h"
#include "platform/Settings.h"
#include "sample-drive/MediaGen.h"
#include "sample-drive/NmeaGen.h"
#include "telemetry/FileRead.h"
#include "telemetry/GSensorGraph.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/MapFiles.h"
#include "telemetry/SpeedBands.h"
#include "telemetry/TextConv.h"
#include "telemetry/view/CGSENSOR.h"
#include "telemetry/view/CGoogleMaps.h"
#include "ui/ControlIds.h"
#include "ui/SkinGeometry.h"
#include "ui/TrackExportCommand.h"
#include "telemetry/TripSummaryWorker.h"
#include "ui/VireoDlg.h"
#include "widgets/CColorListBox.h"

#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineView>
#include <QMenu>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cmath>
#include <functional>
#include <sstream>
#include <sys/wait.h>

using namespace trivex;
namespace mg = trivex::mediagen;
namespace gen = trivex::nmeagen;

namespace {

// A readout's coordinate ("47.37712 N", "8.54210 W") as signed degrees; NaN
// when it is not written that way.
double coordinateOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    bool ok = false;
    const double v = parts.size() == 2 ? parts[0].toDouble(&ok) : 0.0;
    if (!ok || parts[0].section(QLatin1Char('.'), 1).size() != 5 || !QStringLiteral("NSEW").contains(parts[1]))
        return std::nan("");
    return parts[1] == QLatin1String("S") || parts[1] == QLatin1String("W") ? -v : v;
}

constexpr int kClipSeconds = 20;

// gpsbabel's unicsv rows of a track file (header first), fields split.
std::vector<QStringList> Babel(const QString &format, const std::string &path)
{
    const std::string cmd =
        "gpsbabel -t -i " + format.toStdString() + " -f '" + path + "' -o unicsv,utc=0 -F - 2>/dev/null";
    std::vector<QStringList> rows;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return rows;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (pclose(p) != 0)
        return {};
    for (const QString &line : QString::fromStdString(out).split('\n', Qt::SkipEmptyParts))
        rows.push_back(line.trimmed().split(','));
    return rows;
}

// Rows against the generator's drive seconds first..last: position, and the
// time of day when the format keeps it.
QString CompareWithDrive(const std::vector<QStringList> &rows, int first, int last, const gen::NmeaOptions &o)
{
    if (rows.size() != size_t(last - first + 2))
        return QStringLiteral("%1 rows for seconds %2..%3").arg(rows.size()).arg(first).arg(last);
    const bool timed = rows[0].contains(QStringLiteral("Time"));
    for (int s = first; s <= last; ++s) {
        const QStringList &row = rows[size_t(s - first + 1)];
        const gen::DriveSample truth = gen::SampleDrive(o, s);
        if (row.size() < 4 || std::abs(row[1].toDouble() - truth.latitude) > 2e-6 ||
            std::abs(row[2].toDouble() - truth.longitude) > 2e-6)
            return QStringLiteral("second %1: %2").arg(s).arg(row.join(','));
        const int t = o.hour * 3600 + o.minute * 60 + o.second + s;
        const QString hhmmss = QString::asprintf("%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
        if (timed && row.value(5) != hhmmss)
            return QStringLiteral("second %1 at %2, not %3").arg(s).arg(row.value(5), hhmmss);
    }
    return {};
}

QVariant evalJs(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    return result;
}

// Brightest pixel of a part of an image (max of r, g, b).
int Brightest(const QImage &image, const QRect &part)
{
    int best = 0;
    const QImage piece = image.copy(part).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < piece.height(); ++y)
        for (int x = 0; x < piece.width(); ++x) {
            const QRgb c = piece.pixel(x, y);
            best = std::max({best, qRed(c), qGreen(c), qBlue(c)});
        }
    return best;
}

} // namespace

class MainWindowDriveTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QTcpServer m_probe; // stands for the map provider's home page
    mg::DriveOptions m_drive;
    std::vector<std::string> m_files; // per clip: front, rear twin, log

    void open(CVireoDlg &dlg, const char *temp)
    {
        CVireoDlg::Environment env;
        env.documentsFolder = (m_home.path() + "/Documents").toStdString();
        env.tempFolder = (m_home.path() + "/" + temp).toStdString();
        dlg.OnInitDialog(env);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    }

    // Right click on a list entry, then the menu's command named `text`.
    static bool chooseFromMenu(CVireoDlg &dlg, int row, const QString &text, QStringList *texts = nullptr)
    {
        CColorListBox *list = dlg.clipListBox();
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &click);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions()) {
            if (texts)
                *texts << a->text();
            if (a->text() == text)
                chosen = a;
        }
        menu->close();
        if (chosen)
            chosen->trigger();
        return chosen != nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        QVERIFY(m_probe.listen(QHostAddress::LocalHost));
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kGoogleHomeUrlValue,
                                   QStringLiteral("http://127.0.0.1:%1/").arg(m_probe.serverPort()).toStdString());
        testsupport::InstallLocalMapScripts();
        engine_settings().showStatus = false;
        // Mesa's GL driver stays loaded between runs (see the video host test).
        testsupport::KeepGlDriverLoaded();
        // The sample drive's shape: three 20-second clips; a braking at 6 s
        // and an impact at 13 s of the first clip.
        m_drive.outDir = (m_home.path() + "/drive").toStdString();
        m_drive.clips = 3;
        m_drive.clip.width = 320;
        m_drive.clip.height = 180;
        m_drive.clip.seconds = kClipSeconds;
        m_drive.gps.brakeAt = {6};
        m_drive.gps.impactAt = {13};
        std::string error;
        QVERIFY2(mg::WriteDrive(m_drive, &m_files, &error), error.c_str());
        QCOMPARE(m_files.size(), size_t(9));
    }

    void completesTheChosenName()
    {
        using telemetry::TrackFormat;
        const struct
        {
            const char *answered;
            int filter;
            const char *path;
            TrackFormat format;
        } cases[] = {
            {"/d/trip.kml", 0, "/d/trip.kml", TrackFormat::Kml}, // the name's extension wins
            {"/d/trip.GPX", 2, "/d/trip.GPX", TrackFormat::Gpx},
            {"/d/trip", 1, "/d/trip.kml", TrackFormat::Kml},     // else the chosen filter's
            {"/d/trip", 2, "/d/trip.csv", TrackFormat::Csv},
            {"/d/trip.txt", 7, "/d/trip.txt.gpx", TrackFormat::Gpx},
        };
        for (const auto &c : cases) {
            const auto [path, format] = TrackExportCommand::CompletePath(c.answered, c.filter);
            QCOMPARE(QString::fromStdString(path), QString::fromLatin1(c.path));
            QVERIFY(format == c.format);
        }
    }

    // Export from the list's context menu: one clip, the whole drive, and the
    // failures, each shown in a message box.
    void exportsFromTheClipListMenu()
    {
        platform::ScriptedFileDialogs dialogs;
        platform::CapturingMessageBoxes boxes;
        CVireoDlg dlg;
        open(dlg, "tmp-export");
        QCOMPARE(dlg.AddPaths({m_drive.outDir}), 6); // fronts and rear twins
        const std::string out = (m_home.path() + "/exports").toStdString();
        QVERIFY(QDir().mkpath(QString::fromStdString(out)));

        // The second clip's front entry, KML chosen by the filter.
        dialogs.setChosenFilter(1);
        dialogs.push(out + "/second");
        QStringList texts;
        QVERIFY(chooseFromMenu(dlg, 2, QStringLiteral("Export track..."), &texts));
        QCOMPARE(texts, (QStringList{QStringLiteral("Export track..."), QStringLiteral("Export drive track..."),
                                     QStringLiteral("Export video..."), QString(), QStringLiteral("Remove from list"),
                                     QStringLiteral("Delete File...")}));
        QCOMPARE(dlg.clipListBox()->currentRow(), 2);
        const auto asked = dialogs.asked();
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(QString::fromStdString(asked[0].defaultName), QStringLiteral("REC_00002.gpx"));
        QCOMPARE(QString::fromStdString(asked[0].startFolder),
                 QString::fromStdString(inspect(dlg).documentsWorkingFolder()));
        QVERIFY(asked[0].filters.find("*.kml") != std::string::npos);
        const QString second = CompareWithDrive(Babel("kml", out + "/second.kml"), kClipSeconds,
                                                2 * kClipSeconds - 1, m_drive.gps);
        QVERIFY2(second.isEmpty(), qPrintable(second));
        // The same name again: the completed file exists, so the user is
        // asked; "No" keeps it.
        QFile kml(QString::fromStdString(out + "/second.kml"));
        QVERIFY(kml.open(QIODevice::ReadWrite | QIODevice::Truncate));
        kml.write("mine");
        kml.close();
        boxes.setAnswer(platform::IDNO);
        dialogs.setChosenFilter(1);
        dialogs.push(out + "/second");
        QVERIFY(chooseFromMenu(dlg, 2, QStringLiteral("Export track...")));
        QCOMPARE(boxes.shown().size(), size_t(1));
        QVERIFY(boxes.shown()[0].text.find("already exists") != std::string::npos);
        QVERIFY(kml.open(QIODevice::ReadOnly));
        QCOMPARE(kml.readAll(), QByteArray("mine"));
        kml.close();
        boxes.clear();
        boxes.setAnswer(platform::IDOK);

        // The whole drive from the third clip's rear twin, GPX by its name.
        dialogs.setChosenFilter(0);
        dialogs.push(out + "/drive.GPX");
        QVERIFY(chooseFromMenu(dlg, 5, QStringLiteral("Export drive track...")));
        QCOMPARE(QString::fromStdString(dialogs.asked().back().defaultName), QStringLiteral("REC_00001-REC_00003.gpx"));
        const QString drive = CompareWithDrive(Babel("gpx", out + "/drive.GPX"), 0, 3 * kClipSeconds - 1, m_drive.gps);
        QVERIFY2(drive.isEmpty(), qPrintable(drive));
        QCOMPARE(boxes.shown().size(), size_t(0));

        // A folder that does not exist: said in a box, nothing written.
        dialogs.push(out + "/missing/x.csv");
        QVERIFY(chooseFromMenu(dlg, 0, QStringLiteral("Export track...")));
        QCOMPARE(boxes.shown().size(), size_t(1));
        QVERIFY2(boxes.shown()[0].text.starts_with("Cannot export the track to " + out + "/missing/x.csv: "),
                 boxes.shown()[0].text.c_str());
        QVERIFY(!QFile::exists(QString::fromStdString(out + "/missing")));

        // Cancelling writes nothing and says nothing.
        dialogs.push(std::nullopt);
        QVERIFY(chooseFromMenu(dlg, 0, QStringLiteral("Export track...")));
        QCOMPARE(boxes.shown().size(), size_t(1));

        // A clip without a GPS log: no dialog, a box.
        const QString lone = m_home.path() + "/lone/LONE_00001.MOV";
        QVERIFY(QDir().mkpath(m_home.path() + "/lone"));
        QVERIFY(QFile::copy(QString::fromStdString(m_files[0]), lone));
        QCOMPARE(dlg.AddPaths({lone.toStdString()}), 1);
        const int before = int(dialogs.asked().size());
        int loneRow = -1;
        for (int i = 0; i < dlg.clipListBox()->count(); ++i)
            if (dlg.clipListBox()->item(i)->text().startsWith(QStringLiteral("LONE_")))
                loneRow = i;
        QVERIFY(chooseFromMenu(dlg, loneRow, QStringLiteral("Export track...")));
        QCOMPARE(int(dialogs.asked().size()), before);
        QCOMPARE(boxes.shown().size(), size_t(2));
        QVERIFY2(boxes.shown()[1].text.starts_with("No GPS track to export:"), boxes.shown()[1].text.c_str());

        // A log without a fix has nothing for GPX: said, and no file written.
        const QString noFix = m_home.path() + "/nofix/NOFIX_00001";
        QVERIFY(QDir().mkpath(m_home.path() + "/nofix"));
        QVERIFY(QFile::copy(QString::fromStdString(m_files[0]), noFix + ".MOV"));
        QFile log(noFix + ".nmea");
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("$GPRMC,083000.00,V,,,,,,,150319,,,N*7B\r\n$GPRMC,083001.00,V,,,,,,,150319,,,N*7A\r\n");
        log.close();
        QCOMPARE(dlg.AddPaths({(noFix + ".MOV").toStdString()}), 1);
        int noFixRow = -1;
        for (int i = 0; i < dlg.clipListBox()->count(); ++i)
            if (dlg.clipListBox()->item(i)->text().startsWith(QStringLiteral("NOFIX_")))
                noFixRow = i;
        dialogs.setChosenFilter(0);
        dialogs.push(out + "/nofix.gpx");
        QVERIFY(chooseFromMenu(dlg, noFixRow, QStringLiteral("Export track...")));
        QCOMPARE(boxes.shown().size(), size_t(3));
        QCOMPARE(QString::fromStdString(boxes.shown()[2].text),
                 QStringLiteral("Nothing to export: no GPS fix."));
        QVERIFY(!QFile::exists(QString::fromStdString(out + "/nofix.gpx")));
        dlg.close();
    }

    // A clip whose GPS log is larger than any camera writes (a sparse file):
    // the clip plays, the log is not read, and a box says why.
    void aLogLargerThanTheLimitIsRefusedWithABox()
    {
        platform::CapturingMessageBoxes boxes;
        const QString folder = m_home.path() + "/big";
        QVERIFY(QDir().mkpath(folder));
        const std::string clip = (folder + "/BIG_00001.MOV").toStdString();
        const std::string log = (folder + "/BIG_00001.nmea").toStdString();
        QVERIFY(QFile::copy(QString::fromStdString(m_files[0]), QString::fromStdString(clip)));
        QVERIFY(QFile::copy(QString::fromStdString(m_files[2]), QString::fromStdString(log)));
        QVERIFY(::truncate(log.c_str(), telemetry::kMaxLogBytes + 1) == 0);
        CVireoDlg dlg;
        open(dlg, "tmp-big");
        QCOMPARE(dlg.AddPaths({clip}), 1);
        dlg.PlaySelected();
        QVERIFY(QTest::qWaitFor([&] { return !boxes.shown().empty(); }, 30000));
        QCOMPARE(boxes.shown()[0].text, "The GPS log " + log + " is larger than 256 MB and was not read.");
        QCOMPARE(dlg.clipTelemetry().Log().m_hasGps, 0);
        QCOMPARE(dlg.videoHost()->m_running.load(), 1);
        dlg.close();
        QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 15000));
    }

    // A log that is there but cannot be read (here a folder of its name): the
    // box that names it is an error box.
    void unreadableLogIsAnErrorBox()
    {
        platform::CapturingMessageBoxes boxes;
        const QString folder = m_home.path() + "/unreadable";
        QVERIFY(QDir().mkpath(folder + "/BAD_00001.nmea"));
        QVERIFY(QFile::copy(QString::fromStdString(m_files[0]), folder + "/BAD_00001.MOV"));
        CVireoDlg dlg;
        open(dlg, "tmp-unreadable");
        QCOMPARE(dlg.AddPaths({(folder + "/BAD_00001.MOV").toStdString()}), 1);
        dlg.PlaySelected();
        QVERIFY(QTest::qWaitFor([&] { return !boxes.shown().empty(); }, 30000));
        const platform::CapturingMessageBoxes::Shown box = boxes.shown()[0];
        QVERIFY2(box.text.find((folder + "/BAD_00001.nmea").toStdString()) != std::string::npos,
                 box.text.c_str());
        QCOMPARE(box.type & 0xF0u, platform::MB_ICONERROR);
        dlg.close();
        QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 15000));
    }

    // The first clip plays: the drive's summary shows under the list, the
    // impact's grown scale replaces the legend's "2 g", and N / P seek
    // between the events, as does a double click on a mark.
    void eventKeysScaleAndTripSummary()
    {
        platform::CapturingMessageBoxes boxes;
        // Stands for the rear player: the seeks it is told, in thousandths.
        std::vector<platform::LPARAM> rearSeeks;
        const platform::HWND rear = platform::RegisterWindow([&](platform::UINT msg, platform::WPARAM, platform::LPARAM l) {
            if (msg == platform::RVM_SEEK)
                rearSeeks.push_back(l);
            return platform::LRESULT(1);
        });
        platform::PublishWindow(rear, "Rear Video");
        CVireoDlg dlg;
        open(dlg, "tmp-events");
        QVERIFY(QTest::qWaitFor([&] { return !inspect(dlg).relayoutPending(); }));
        SecondWatcher watch(dlg);
        const int &lastSecond = watch.lastSecond;
        const std::vector<int> &seconds = watch.seconds;
        QCOMPARE(dlg.AddPaths({m_files[0]}), 1);
        dlg.PlaySelected();
        QVERIFY(QTest::qWaitFor([&] { return lastSecond >= 1; }, 30000));

        // Braking at 6 s, impact at 13 s. N and P seek (a jump of seconds,
        // not playing on) to the event after / before the playing second.
        CGSENSOR *graph = dlg.gsensorGraph();
        QCOMPARE(dlg.clipTelemetry().Events().size(), size_t(2));
        QWidget *focus = dlg.control(IDC_CLIP_LIST);
        const auto jump = [&](Qt::Key k, int target, const std::function<void()> &instead = {}) {
            const size_t seen = seconds.size();
            const int from = lastSecond;
            if (instead)
                instead();
            else
                QTest::keyClick(focus, k);
            const bool jumped = QTest::qWaitFor(
                [&] {
                    for (size_t i = seen; i < seconds.size(); ++i)
                        if (std::abs(seconds[i] - target) <= 1 && std::abs(seconds[i] - (i > seen ? seconds[i - 1] : from)) >= 3)
                            return true;
                    return false;
                },
                10000);
            if (!jumped)
                return QStringLiteral("from second %1 to %2, not %3").arg(from).arg(lastSecond).arg(target);
            // The rear clip was sent to the same place (the rear link delivers on its own thread).
            if (!QTest::qWaitFor([&] { return !rearSeeks.empty() && rearSeeks.back() == target * 1000 / kClipSeconds; },
                                 2000))
                return QStringLiteral("rear not sent to second %1").arg(target);
            return QString();
        };
        QString failed = jump(Qt::Key_N, 6);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = jump(Qt::Key_N, 13);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = jump(Qt::Key_P, 6);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // A double click on the impact's mark goes there too.
        const std::int64_t samples =
            dlg.clipTelemetry().Log().GetColumn(telemetry::CGpsTelemetry::kAccelX).Size();
        const auto marks = telemetry::GraphEventMarks(
            dlg.clipTelemetry().Events(), samples, telemetry::ComputeGraphGeometry(graph->DrawingWidth(), graph->DrawingHeight()));
        QCOMPARE(marks.size(), size_t(2));
        const QPoint impactMark(marks[1].x, (marks[1].top + marks[1].bottom) / 2);
        failed = jump(Qt::Key_unknown, 13, [&] { QTest::mouseDClick(graph, Qt::LeftButton, {}, impactMark); });
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(dlg.videoHost()->m_playStatus.load(), PlayState::Playing);

        // The impact grows the scale: its caption is written over the legend's.
        QVERIFY(graph->FullScale() > telemetry::kGraphDefaultScale);
        const QRect caption = gsensorScaleCaptionRect(dlg.width(), dlg.height());
        QVERIFY2(Brightest(inspect(dlg).backBuffer(), caption) > 0xc0,
                 "the grown scale is not written over the legend");

        // Summary of the drive's three logs, worked out off the window's thread.
        const QString expected = QString::fromStdString(telemetry::TripSummaryText(m_files[0]));
        QVERIFY(expected.startsWith(QStringLiteral("Trip: ")));
        QVERIFY(QTest::qWaitFor([&] { return inspect(dlg).tripSummaryText() == expected; }, 10000));
        QTest::qWait(100); // the band repaints
        const QRect band = tripSummaryRect(dlg.width(), dlg.height());
        const QString artifacts = QStringLiteral(TRIVEX_BUILD_DIR "/artifacts");
        QDir().mkpath(artifacts);
        const QPoint at = dlg.mapToGlobal(QPoint(0, 0));
        QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), dlg.width(), dlg.height())
            .save(artifacts + "/mainwindow-drive-tools.png");
        QVERIFY2(Brightest(inspect(dlg).backBuffer(), band) > 0x90,
                 "the summary is not painted under the list");
        QCOMPARE(boxes.shown().size(), size_t(0));

        dlg.close();
        QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 15000));
        platform::UnregisterWindow(rear);
    }

    // The tile map draws the route in the colours of its speed bands with a
    // legend in the unit of the speed readout, and U switches both without
    // touching the user's zoom. A click on the next clip's stretch of the
    // route plays that clip, its rear twin with it, from the clicked moment.
    void routeBySpeedAndAClickIntoTheNextClip()
    {
        platform::CapturingMessageBoxes boxes;
        // Stands for the rear window: the clips it is handed and its seeks.
        std::vector<std::string> rearClips;
        std::vector<platform::LPARAM> rearSeeks;
        const platform::HWND rear = platform::RegisterWindow([&](platform::UINT msg, platform::WPARAM, platform::LPARAM l) {
            if (msg == platform::WM_COPYDATA) {
                const auto *cds = reinterpret_cast<const platform::COPYDATASTRUCT *>(l);
                if (cds->dwData == platform::RVCD_OPEN)
                    rearClips.emplace_back(static_cast<const char *>(cds->lpData));
            }
            if (msg == platform::RVM_SEEK)
                rearSeeks.push_back(l);
            return platform::LRESULT(1);
        });
        platform::PublishWindow(rear, "Rear Video");
        CVireoDlg dlg;
        open(dlg, "tmp-route");
        QVERIFY(QTest::qWaitFor([&] { return !inspect(dlg).relayoutPending(); }));
        std::string clip;
        std::vector<int> seconds; // of the clip playing now
        VireoDlgProbe probe(dlg);
        probe.setMessageHook([&](platform::UINT msg, platform::WPARAM, platform::LPARAM second) {
            if (msg == WM_PLAYER_TIME) {
                if (dlg.session().PlayingClip() != clip)
                    seconds.clear();
                clip = dlg.session().PlayingClip();
                seconds.push_back(int(second));
            }
            return platform::LRESULT(0);
        });
        QCOMPARE(dlg.AddPaths({m_drive.outDir}), 6);
        dlg.PlaySelected();
        QVERIFY(QTest::qWaitFor([&] { return clip == m_files[0] && !seconds.empty() && seconds.back() >= 1; }, 30000));
        QCOMPARE(rearClips, std::vector<std::string>{m_files[1]});

        // The first clip's route runs on into the second's: 40 positions,
        // each piece of line in the colour of its first position's speed.
        CGoogleMaps *map = dlg.mapView();
        QWebEngineView *page = map->Browser();
        QVERIFY(map->Provider() == telemetry::MapProvider::Osm);
        QVERIFY(QTest::qWaitFor([&] { return evalJs(page, "window.speedLines ? speedLines.getLayers().length : 0").toInt() > 0; },
                                10000));
        const telemetry::CGpsTelemetry &gps = dlg.clipTelemetry().Log();
        const auto checkColours = [&](trivex::SpeedUnit unit) -> QString {
            const QJsonArray pieces =
                QJsonDocument::fromJson(evalJs(page, QStringLiteral(
                    "(function () { var out = []; speedLines.getLayers().forEach(function (l) {"
                    " var p = l.getLatLngs(); for (var i = 0; i + 1 < p.length; ++i)"
                    " out.push([p[i].lat, p[i].lng, l.options.color]); }); return JSON.stringify(out); })()"))
                                            .toString()
                                            .toUtf8())
                    .array();
            if (pieces.size() != 2 * kClipSeconds - 1)
                return QStringLiteral("%1 pieces of line").arg(pieces.size());
            QSet<QString> colours;
            for (int i = 0; i < pieces.size(); ++i) {
                const QJsonArray piece = pieces[i].toArray();
                const gen::DriveSample truth = gen::SampleDrive(m_drive.gps, i);
                const double kmh = telemetry::Atof(gps.RouteSpeeds().At(i));
                const QString expected = QString::fromLatin1(telemetry::SpeedBandColour(telemetry::SpeedBandOf(kmh, unit)));
                if (std::abs(piece[0].toDouble() - truth.latitude) > 2e-6 || std::abs(kmh - truth.speedKmh) > 1.0 ||
                    piece[2].toString() != expected)
                    return QStringLiteral("drive second %1 at %2 km/h: %3, not %4")
                        .arg(i)
                        .arg(kmh)
                        .arg(piece[2].toString(), expected);
                colours << expected;
            }
            // The drive waits, cruises at 54 and goes up to 90 km/h.
            return colours.size() >= 3 ? QString() : QStringLiteral("only %1 colours").arg(colours.size());
        };
        const auto legend = [&] { return evalJs(page, "document.querySelector('.speed-legend').innerText").toString(); };
        QString failed = checkColours(trivex::SpeedUnit::Kph);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(legend().split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{"km/h", "0-30", "30-60", "60-90", "90-120", "120+"}));
        {
            const QString artifacts = QStringLiteral(TRIVEX_BUILD_DIR "/artifacts");
            QDir().mkpath(artifacts);
            const QPoint corner = map->mapToGlobal(QPoint(0, 0));
            QGuiApplication::primaryScreen()
                ->grabWindow(0, corner.x(), corner.y(), map->width(), map->height())
                .save(artifacts + "/mainwindow-route-by-speed.png");
        }

        evalJs(page, "map.setZoom(14, { animate: false }); 0");
        QWidget *focus = dlg.control(IDC_CLIP_LIST);
        QTest::keyClick(focus, Qt::Key_U);
        QCOMPARE(probe.readoutText(IDC_SPEED_UNIT).value(), QStringLiteral("mph"));
        QVERIFY(QTest::qWaitFor([&] { return legend().startsWith(QStringLiteral("mph")); }, 5000));
        QCOMPARE(legend().split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{"mph", "0-20", "20-35", "35-55", "55-75", "75+"}));
        failed = checkColours(trivex::SpeedUnit::Mph);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(evalJs(page, "map.getZoom()").toInt(), 14);

        // A click where the car was 12 s into the second clip, with the map
        // moved there first as a user would drag it.
        const int target = 12;
        const gen::DriveSample at = gen::SampleDrive(m_drive.gps, kClipSeconds + target);
        const QString point = QStringLiteral("L.latLng(%1, %2)").arg(at.latitude, 0, 'f', 7).arg(at.longitude, 0, 'f', 7);
        evalJs(page, QStringLiteral("map.fire('dragstart'); map.setView(%1, map.getZoom(), { animate: false });"
                                    " map.fire('click', { latlng: %1, layerPoint: map.latLngToLayerPoint(%1),"
                                    " containerPoint: map.latLngToContainerPoint(%1) }); 1")
                         .arg(point));
        const bool landed = QTest::qWaitFor(
            [&] { return clip == m_files[3] && !seconds.empty() && std::abs(seconds.back() - target) <= 1; }, 20000);
        QVERIFY2(landed, qPrintable(QStringLiteral("playing %1 at %2")
                                        .arg(QString::fromStdString(clip))
                                        .arg(seconds.empty() ? -1 : seconds.back())));
        // A jump from the clip's start, not twelve seconds of playing.
        bool jumped = false;
        for (size_t i = 1; i < seconds.size(); ++i)
            jumped = jumped || seconds[i] - seconds[i - 1] >= 3;
        QVERIFY2(jumped || seconds.front() >= target - 1, "no jump in the second clip");
        QCOMPARE(dlg.session().PlayingRow(), 2);
        QCOMPARE(dlg.videoHost()->m_playStatus.load(), PlayState::Playing);
        // The rear twin was started with it and sent to the same moment.
        QVERIFY(QTest::qWaitFor([&] { return rearClips.size() == 2 && !rearSeeks.empty() &&
                                             std::abs(int(rearSeeks.back()) - target * 1000 / kClipSeconds) <= 50; },
                                3000));
        QCOMPARE(rearClips.back(), m_files[4]);
        // The legend of the new clip's page is in the unit chosen before.
        QVERIFY(QTest::qWaitFor([&] { return legend().startsWith(QStringLiteral("mph")); }, 10000));
        QCOMPARE(boxes.shown().size(), size_t(0));

        dlg.close();
        QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 15000));
        platform::UnregisterWindow(rear);
    }

    // A clip whose GPS and G-sensor data sit in its own GPMF track, with no
    // log beside it: the readouts, the needle, the map's marker and the
    // graph's samples come from the track (each second's record is its
    // median GPS sample, half a second in).
    void embeddedGpmfClipShowsItsTelemetry()
    {
        constexpr int kSeconds = 6;
        mg::DriveOptions d;
        d.outDir = (m_home.path() + "/gpmf").toStdString();
        d.clips = 1;
        d.rear = false;
        d.nmea = false;
        d.embed = "gpmf";
        d.clip.container = "mp4";
        d.clip.seconds = kSeconds;
        d.gps.brakeAt = {2};
        std::vector<std::string> files;
        std::string error;
        QVERIFY2(mg::WriteDrive(d, &files, &error), error.c_str());
        QCOMPARE(files.size(), size_t(1));
        QVERIFY(!QFile::exists(QString::fromStdString(d.outDir + "/REC_00001.nmea")));

        platform::CapturingMessageBoxes boxes;
        CVireoDlg dlg;
        open(dlg, "tmp-gpmf");
        const telemetry::CGpsTelemetry &gps = dlg.clipTelemetry().Log();
        QStringList failures;
        int checked = 0;
        VireoDlgProbe probe(dlg);
        probe.setMessageHook([&](platform::UINT msg, platform::WPARAM total, platform::LPARAM second) {
            const int c = int(second);
            if (msg != WM_PLAYER_TIME || int(total) <= 0 || c < 1 || c >= int(total))
                return platform::LRESULT(0);
            const gen::DriveSample truth = gen::SampleDrive(d.gps, c + 0.5);
            const auto fail = [&](const QString &what) { failures << QStringLiteral("second %1: %2").arg(c).arg(what); };
            if (!gps.m_hasGps || !gps.m_hasGSensor)
                fail(QStringLiteral("no GPS or no G-sensor"));
            if (std::abs(coordinateOf(probe.readoutText(IDC_LATITUDE).value()) - truth.latitude) > 0.000015)
                fail("latitude " + probe.readoutText(IDC_LATITUDE).value() + " vs " +
                     QString::number(truth.latitude, 'f', 6));
            if (std::abs(probe.readoutText(IDC_SPEED).value().trimmed().toInt() - truth.speedKmh) > 1.2)
                fail("speed " + probe.readoutText(IDC_SPEED).value() + " vs " +
                     QString::number(truth.speedKmh));
            if (probe.needleSpeed() != probe.readoutText(IDC_SPEED).value().trimmed().toInt())
                fail("needle " + QString::number(probe.needleSpeed()));
            if (std::abs(gps.GetLatitude(c) - truth.latitude) > 0.00002)
                fail("marker latitude " + QString::number(gps.GetLatitude(c), 'f', 6));
            ++checked;
            return platform::LRESULT(0);
        });
        QCOMPARE(dlg.AddPaths({files[0]}), 1);
        dlg.PlaySelected();
        QVERIFY(QTest::qWaitFor([&] { return checked >= 3; }, 60000));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
        // The graph has the log's five samples a second, the braking among them.
        const telemetry::TextColumn &gx = gps.GetColumn(telemetry::CGpsTelemetry::kAccelX);
        QCOMPARE(gx.Size(), std::int64_t(5 * kSeconds));
        gen::NmeaOptions o = d.gps;
        for (int sample = 0; sample < 5 * kSeconds; ++sample)
            QCOMPARE(gps.GetAccelX(sample), gen::SampleDrive(o, sample * 0.2).accelX);
        QCOMPARE(dlg.clipTelemetry().Events().size(), size_t(1));
        QCOMPARE(boxes.shown().size(), size_t(0));
        dlg.close();
        QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 15000));
    }
};

int main(int argc, char **argv)
{
    testsupport::RegisterLocalMapScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    MainWindowDriveTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "MainWindowDriveTest.moc"
