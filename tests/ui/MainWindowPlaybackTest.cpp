// The main window with its video host, map view and G-sensor graph playing
// generated recordings on a real X display, with the map scripts answered
// locally. Clips are listed and started the way a user does it, and the
// window's own handlers follow playback; the test only watches.
#include "GlDriver.h"
#include "LocalMapScripts.h"
#include "SecondWatcher.h"
#include "VireoDlgProbe.h"
#include "engine/Engine.h"
#include "videohost/CMoviePlayerDlg.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/WindowLink.h"
#include "platform/Settings.h"
#include "sample-drive/MediaGen.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/MapFiles.h"
#include "telemetry/view/CGSENSOR.h"
#include "telemetry/view/CGoogleMaps.h"
#include "ui/ControlIds.h"
#include "telemetry/Readouts.h"
#include "ui/VireoDlg.h"

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

using namespace trivex;
namespace mg = trivex::mediagen;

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

QVariant evalJs(QWebEngineView *view, const char *script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(QString::fromLatin1(script), [&](const QVariant &v) {
        result = v;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    return result;
}

} // namespace

class MainWindowPlaybackTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QTcpServer m_probe;               // stands for the map provider's home page
    std::vector<std::string> m_drive; // clip, rear twin, log

    // The window's pixels as the X server shows them, SDL's picture included.
    static QImage screenGrab(QWidget *w)
    {
        const QPoint at = w->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), w->width(), w->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB888);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        QVERIFY(m_probe.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(m_probe.serverPort());
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kGoogleHomeUrlValue,
                                   url.toStdString());
        // No map key and no provider set: the tile map, with local tiles.
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kTileUrlValue,
                                   testsupport::TileUrlTemplate(m_probe.serverPort()).toStdString());
        testsupport::InstallLocalMapScripts();
        engine_settings().showStatus = false;
        // Mesa's GL driver stays loaded between runs (see the video host test).
        testsupport::KeepGlDriverLoaded();
        mg::DriveOptions d;
        d.outDir = (m_home.path() + "/drive").toStdString();
        d.clips = 1;
        d.clip.width = 640;
        d.clip.height = 360;
        d.clip.seconds = 40; // outlasts the checks on a busy machine; the close ends it early
        std::string error;
        QVERIFY2(mg::WriteDrive(d, &m_drive, &error), error.c_str());
        QCOMPARE(m_drive.size(), size_t(3));
    }

    void playsInTheVideoFrameWithTheGraph()
    {
        CVireoDlg dlg;
        CVireoDlg::Environment env;
        env.documentsFolder = (m_home.path() + "/Documents").toStdString();
        env.tempFolder = (m_home.path() + "/tmp").toStdString();
        dlg.OnInitDialog(env);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(QTest::qWaitFor([&] { return !inspect(dlg).relayoutPending(); }));

        CMoviePlayerDlg *host = dlg.videoHost();
        QVERIFY(host);
        QWidget *frame = dlg.control(IDC_VIDEO_FRAME);
        // Before any clip the picture area is fitted for 1920 x 1080 inside
        // the frame's client area (602 x 326): 579 x 326, centred.
        QCOMPARE(host->geometry(), frame->rect().adjusted(1, 1, -1, -1));
        QCOMPARE(host->VideoArea()->geometry(), QRect(11, 0, 579, 326));

        CGoogleMaps *map = dlg.mapView();
        const telemetry::CGpsTelemetry &gps = dlg.clipTelemetry().Log();
        CGSENSOR *graph = dlg.gsensorGraph();
        SecondWatcher watch(dlg);
        int &lastSecond = watch.lastSecond;
        const std::vector<int> &seconds = watch.seconds;

        QCOMPARE(dlg.AddPaths({m_drive[0]}), 1);
        dlg.PlaySelected();
        QVERIFY(QTest::qWaitFor([&] { return lastSecond >= 2; }, 30000));
        QCOMPARE(host->m_playStatus.load(), PlayState::Playing);
        QVERIFY(dlg.session().GpsLogPath() == m_drive[2]);
        // 16:9 in 602 x 326: 579 x 326 again, now shown.
        QCOMPARE(host->VideoArea()->geometry(), QRect(11, 0, 579, 326));
        QVERIFY(host->VideoArea()->isVisible());
        QCOMPARE(graph->CurrentSecond(), lastSecond);
        const QString artifacts = QStringLiteral(TRIVEX_BUILD_DIR "/artifacts");
        QDir().mkpath(artifacts);
        const bool shown = QTest::qWaitFor(
            [&] {
                const QImage shot = screenGrab(host->VideoArea());
                return mg::FindFrameMarkRgb(shot.constBits(), shot.bytesPerLine(), shot.width(),
                                            shot.height(), 3, mg::PixelOrder::Rgb, false)
                           .index >= 60;
            },
            5000);
        if (!shown)
            screenGrab(&dlg).save(artifacts + "/mainwindow-playing-failed.png");
        QVERIFY2(shown, "the clip's pictures never showed in the video frame");

        // Keys, wherever the focus is: Space pauses and resumes, '.' steps one
        // frame and stays paused, Right seeks 5 s ahead.
        QWidget *focus = dlg.control(IDC_CLIP_LIST);
        QTest::keyClick(focus, Qt::Key_Space);
        QCOMPARE(host->m_playStatus.load(), PlayState::Paused);
        QTest::keyClick(focus, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return host->m_playStatus == PlayState::Playing; }, 5000));
        QTest::keyClick(focus, Qt::Key_Period);
        QCOMPARE(host->m_playStatus.load(), PlayState::Paused);
        QTest::qWait(500); // the engine pauses once it has shown the frame
        QTest::keyClick(focus, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return host->m_playStatus == PlayState::Playing; }, 5000));
        const int before = lastSecond;
        const size_t seen = seconds.size();
        QTest::keyClick(focus, Qt::Key_Right);
        QVERIFY(QTest::qWaitFor([&] { return lastSecond >= before + 5; }, 15000));
        // A jump, not five seconds of playing.
        bool jumped = false;
        for (size_t i = seen; i < seconds.size(); ++i)
            jumped = jumped || seconds[i] - (i ? seconds[i - 1] : before) >= 3;
        QVERIFY2(jumped, qPrintable(QStringLiteral("no jump after second %1").arg(before)));
        QVERIFY(map->isVisible());
        QCOMPARE(map->geometry(), QRect(QPoint(0, 0), mapFrameRect(995, 559).size()));
        // The tile page drew the route and its marker follows the playing second.
        QVERIFY(map->Provider() == telemetry::MapProvider::Osm);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return evalJs(map->Browser(), "window.route ? route.getLatLngs().length : 0").toInt() > 0;
            },
            10000));
        // Paused, so that the second holds still (and the clip cannot end)
        // while the page catches up on a busy machine.
        QTest::keyClick(focus, Qt::Key_Space);
        QCOMPARE(host->m_playStatus.load(), PlayState::Paused);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const double lat = gps.GetLatitude(map->LastSecond());
                         return std::abs(evalJs(map->Browser(), "window.CarMarker ? CarMarker.getLatLng().lat : 0")
                                             .toDouble() -
                                         lat) < 1e-6;
                     },
                     10000),
                 qPrintable(QStringLiteral("marker not at second %1").arg(map->LastSecond())));
        QTest::keyClick(focus, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return host->m_playStatus == PlayState::Playing; }, 5000));

        QVERIFY(screenGrab(&dlg).save(artifacts + "/mainwindow-playing.png"));

        // A click on the graph's curves goes to that second.
        {
            const std::int64_t n = gps.GetColumn(telemetry::CGpsTelemetry::kAccelX).Size();
            const telemetry::GraphGeometry g =
                telemetry::ComputeGraphGeometry(graph->DrawingWidth(), graph->DrawingHeight());
            const int target = lastSecond > 20 ? 8 : 30;
            QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(telemetry::GraphCursorX(target, n, g), g.mid + 10));
            QVERIFY2(QTest::qWaitFor([&] { return std::abs(lastSecond - target) <= 2; }, 10000),
                     qPrintable(QStringLiteral("at %1 after a click on second %2").arg(lastSecond).arg(target)));
        }
        // A click on the route line goes to the moment the car was there.
        {
            const int target = lastSecond > 20 ? 12 : 32;
            const QString at = QStringLiteral("L.latLng(%1, %2)")
                                   .arg(gps.GetLatitude(target), 0, 'f', 6)
                                   .arg(gps.GetLongitude(target), 0, 'f', 6);
            evalJs(map->Browser(), QStringLiteral("map.fire('click', {latlng: %1, layerPoint: "
                                                  "map.latLngToLayerPoint(%1), containerPoint: "
                                                  "map.latLngToContainerPoint(%1)}); 1")
                                       .arg(at)
                                       .toLatin1()
                                       .constData());
            QVERIFY2(QTest::qWaitFor([&] { return std::abs(lastSecond - target) <= 2; }, 10000),
                     qPrintable(QStringLiteral("at %1 after a route click on second %2").arg(lastSecond).arg(target)));
        }

        // A stopped run that is still shutting down offers no snapshot.
        {
            platform::ScriptedFileDialogs dialogs;
            dlg.OnStop();
            dlg.OnSnapshot();
            QCOMPARE(dialogs.asked().size(), size_t(0));
            // The session hears of the end by message, after the host is idle.
            QVERIFY(QTest::qWaitFor([&] { return host->IsIdle() && dlg.session().Idle(); }, 5000));
        }
        lastSecond = -1;
        dlg.PlaySelected();
        QVERIFY(QTest::qWaitFor([&] { return lastSecond >= 1 && host->m_playStatus == PlayState::Playing; }, 30000));
        // '.' and at once Space, before the stepped picture shows: the engine
        // takes the toggle as a pause, and the resume is made again.
        QTest::keyClick(focus, Qt::Key_Period);
        QTest::keyClick(focus, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return host->m_playStatus == PlayState::Playing; }, 8000));
        QTest::keyClick(focus, Qt::Key_Space); // and Space pauses again
        QCOMPARE(host->m_playStatus.load(), PlayState::Paused);
        QTest::keyClick(focus, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return host->m_playStatus == PlayState::Playing; }, 5000));

        // Closing the window while the clip plays stops the run first; the
        // window goes when the run has ended.
        dlg.close();
        QVERIFY(dlg.session().ClosePending());
        QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 15000));
        QVERIFY(host->IsIdle());
    }

    // A drive of three clips with rear twins, listed by its folder: the
    // fronts play one after another by themselves (the rear twins are passed
    // over), every second's readouts, needle, marker file and graph cursor
    // follow the generator's drive, and after the last clip nothing starts.
    void playsAWholeDriveWithItsReadouts()
    {
        constexpr int kSeconds = 6;
        mg::DriveOptions d;
        d.outDir = (m_home.path() + "/drive3").toStdString();
        d.clips = 3;
        d.clip.width = 320;
        d.clip.height = 180;
        d.clip.seconds = kSeconds;
        std::vector<std::string> files;
        std::string error;
        QVERIFY2(mg::WriteDrive(d, &files, &error), error.c_str());
        const std::vector<std::string> fronts = {files[0], files[3], files[6]};

        platform::CapturingMessageBoxes boxes;
        CVireoDlg dlg;
        CVireoDlg::Environment env;
        env.documentsFolder = (m_home.path() + "/Documents").toStdString();
        env.tempFolder = (m_home.path() + "/tmp3").toStdString();
        dlg.OnInitDialog(env);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        // Fronts and rear twins are listed, each front before its twin.
        QCOMPARE(dlg.AddPaths({d.outDir}), 6);
        QCOMPARE(dlg.clipList().Count(), 6);
        QVERIFY(dlg.clipList().PathAt(0) == files[0]);
        QVERIFY(dlg.clipList().PathAt(1) == files[1]);

        const telemetry::CGpsTelemetry &gps = dlg.clipTelemetry().Log();
        const std::string marker = dlg.mapView()->WorkFolder() + "/data.xml";
        std::vector<std::string> played; // clips in the order their seconds showed
        std::vector<int> checked(3, 0);  // seconds compared per clip
        QStringList failures;
        VireoDlgProbe probe(dlg);
        probe.setMessageHook([&](platform::UINT msg, platform::WPARAM total, platform::LPARAM second) {
            if (msg != WM_PLAYER_TIME || int(total) <= 0)
                return platform::LRESULT(0);
            const std::string clip = dlg.session().PlayingClip();
            if (played.empty() || played.back() != clip)
                played.push_back(clip);
            const int k = int(std::find(fronts.begin(), fronts.end(), clip) - fronts.begin());
            const int c = int(second);
            if (k >= 3 || c < 1 || c >= int(total))
                return platform::LRESULT(0);
            nmeagen::NmeaOptions o = d.gps;
            o.driveOffset = k * kSeconds;
            const nmeagen::DriveSample truth = nmeagen::SampleDrive(o, o.driveOffset + c);
            const auto fail = [&](const QString &what) {
                failures << QStringLiteral("clip %1 second %2: %3").arg(k + 1).arg(c).arg(what);
            };
            if (std::abs(coordinateOf(probe.readoutText(IDC_LATITUDE).value()) - truth.latitude) > 0.000015)
                fail("latitude " + probe.readoutText(IDC_LATITUDE).value() + " vs " +
                     QString::number(truth.latitude, 'f', 6));
            if (std::abs(coordinateOf(probe.readoutText(IDC_LONGITUDE).value()) - truth.longitude) > 0.000015)
                fail("longitude " + probe.readoutText(IDC_LONGITUDE).value());
            if (std::abs(probe.readoutText(IDC_SPEED).value().trimmed().toInt() - truth.speedKmh) > 1.2)
                fail("speed " + probe.readoutText(IDC_SPEED).value() + " vs " +
                     QString::number(truth.speedKmh));
            if (probe.needleSpeed() != probe.readoutText(IDC_SPEED).value().trimmed().toInt())
                fail("needle " + QString::number(probe.needleSpeed()));
            if (std::abs(
                    QString(probe.readoutText(IDC_ALTITUDE).value()).remove(QStringLiteral(" M")).toDouble() -
                    truth.altitude) > 0.051)
                fail("altitude " + probe.readoutText(IDC_ALTITUDE).value());
            const QString gx = truth.accelX ? QString::fromStdString(FixedText(truth.accelX / 1000.0, 3))
                                            : QStringLiteral(" ");
            if (probe.readoutText(IDC_GFORCE_X).value() != gx)
                fail("G-force X " + probe.readoutText(IDC_GFORCE_X).value() + " vs " + gx);
            if (dlg.gsensorGraph()->CurrentSecond() != c)
                fail("graph cursor " + QString::number(dlg.gsensorGraph()->CurrentSecond()));
            std::stringstream text;
            text << std::ifstream(marker).rdbuf();
            const std::string xml = text.str();
            const size_t at = xml.find("lat=\"");
            if (at == std::string::npos ||
                std::abs(std::atof(xml.c_str() + at + 5) - truth.latitude) > 0.00002 ||
                std::abs(gps.GetLatitude(c) - truth.latitude) > 0.00002)
                fail("marker " + QString::fromStdString(xml));
            ++checked[size_t(k)];
            return platform::LRESULT(0);
        });

        dlg.PlaySelected();
        QVERIFY(QTest::qWaitFor([&] { return checked[2] > 0; }, 120000));
        QVERIFY(QTest::qWaitFor([&] { return dlg.session().Idle() && dlg.videoHost()->IsIdle(); }, 30000));
        // The last clip ended; its rear twin is passed over and nothing else starts.
        QTest::qWait(1500);
        QVERIFY(dlg.session().Idle());
        QCOMPARE(dlg.videoHost()->m_running.load(), 0);
        QCOMPARE(dlg.videoHost()->m_reachedEnd.load(), 0);
        QVERIFY2(played == fronts, qPrintable(QString::fromStdString(played.empty() ? "" : played.back())));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
        for (int k = 0; k < 3; ++k)
            QVERIFY2(checked[size_t(k)] >= 2, qPrintable(QStringLiteral("clip %1: %2 seconds checked")
                                                             .arg(k + 1)
                                                             .arg(checked[size_t(k)])));
        QCOMPARE(boxes.shown().size(), size_t(0));
        QCOMPARE(probe.readoutText(IDC_TIME_TEXT).value(), QStringLiteral(" 00:00:00 / 00:00:00 "));
        dlg.close();
        QVERIFY(!dlg.isVisible());
    }

    // [ and ] step the speed, shown beside the time text while not at 1x and
    // hidden by Backspace; the speed carries into the next clip of the drive
    // and goes back to 1x when another folder is opened.
    void speedKeysShowTheReadoutCarryOnAndResetForAnotherFolder()
    {
        mg::DriveOptions d;
        d.outDir = (m_home.path() + "/drive-speed").toStdString();
        d.clips = 2;
        d.clip.width = 320;
        d.clip.height = 180;
        d.clip.seconds = 4;
        std::vector<std::string> files;
        std::string error;
        QVERIFY2(mg::WriteDrive(d, &files, &error), error.c_str());

        CVireoDlg dlg;
        CVireoDlg::Environment env;
        env.documentsFolder = (m_home.path() + "/Documents").toStdString();
        env.tempFolder = (m_home.path() + "/tmp-speed").toStdString();
        dlg.OnInitDialog(env);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.AddPaths({d.outDir}) > 0);
        const auto readout = [&]() -> QString {
            auto *label = dlg.findChild<QLabel *>(QStringLiteral("speedReadout"));
            return label && label->isVisible() ? label->text() : QString();
        };
        QCOMPARE(readout(), QString());

        dlg.PlaySelected();
        QVERIFY(QTest::qWaitFor([&] { return dlg.session().PlayingClip() == files[0] && dlg.session().PlayStatus() == PlayState::Playing; }, 20000));
        QTest::keyClick(&dlg, Qt::Key_BracketRight);
        QTest::keyClick(&dlg, Qt::Key_BracketRight);
        QCOMPARE(readout(), QStringLiteral("4x"));
        QCOMPARE(engine_speed(), 4.0);
        // Left of the time text, on its row.
        auto *label = dlg.findChild<QLabel *>(QStringLiteral("speedReadout"));
        const QRect time = dlg.control(IDC_TIME_TEXT)->geometry();
        QVERIFY(label->geometry().right() < time.left());
        QVERIFY(label->geometry().bottom() >= time.top() && label->geometry().top() <= time.bottom());

        // At 4x the first clip is over in about a second; the next one keeps the speed.
        QVERIFY(QTest::qWaitFor([&] { return dlg.session().PlayingClip() == files[3]; }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return dlg.session().PlayStatus() == PlayState::Playing; }, 20000));
        QCOMPARE(readout(), QStringLiteral("4x"));
        QCOMPARE(engine_speed(), 4.0);

        QTest::keyClick(&dlg, Qt::Key_Backspace);
        QCOMPARE(readout(), QString());
        QCOMPARE(engine_speed(), 1.0);
        QTest::keyClick(&dlg, Qt::Key_BracketLeft);
        QCOMPARE(readout(), QStringLiteral("0.5x"));
        QCOMPARE(engine_speed(), 0.5);

        // Another folder: back to 1x.
        QVERIFY(dlg.AddPaths({(m_home.path() + "/drive").toStdString()}) > 0);
        QCOMPARE(readout(), QString());
        QCOMPARE(engine_speed(), 1.0);
        dlg.close(); // the second clip may still play: the window goes when it stopped
        QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 15000));
    }

    // A card whose fronts and rear clips lie in Front/ and Rear/ with
    // date-time names: opened at its root, the fronts are listed in
    // recording order with their rear twins after them, each front plays
    // with its "...R.MP4" twin handed to the rear window, and the drive
    // moves from front to front.
    void playsFrontAndRearFromACardRoot()
    {
        mg::DriveOptions d;
        const QString card = m_home.path() + "/card";
        d.outDir = (card + "/DCIM/Movie").toStdString();
        d.naming = mg::Naming::FoldersFr;
        d.firstNumber = 9999; // the counter wraps to 0000 in the second name
        d.clips = 2;
        d.clip.width = 320;
        d.clip.height = 180;
        d.clip.seconds = 3;
        d.clip.container = "mp4";
        std::vector<std::string> files; // per clip: front, rear, log
        std::string error;
        QVERIFY2(mg::WriteDrive(d, &files, &error), error.c_str());
        QCOMPARE(files.size(), size_t(6));
        QVERIFY(files[0].ends_with("/Front/2019_0315_083000_9999F.MP4"));
        QVERIFY(files[4].ends_with("/Rear/2019_0315_083003_0000R.MP4"));

        // Stands for the rear window: the clips it is handed.
        std::vector<std::string> rearClips;
        const platform::HWND rear = platform::RegisterWindow(
            [&](platform::UINT msg, platform::WPARAM, platform::LPARAM l) {
                if (msg == platform::WM_COPYDATA) {
                    const auto *cds = reinterpret_cast<const platform::COPYDATASTRUCT *>(l);
                    if (cds->dwData == platform::RVCD_OPEN)
                        rearClips.emplace_back(static_cast<const char *>(cds->lpData));
                }
                return platform::LRESULT(1);
            });
        QVERIFY(platform::PublishWindow(rear, "Rear Video"));

        platform::CapturingMessageBoxes boxes;
        platform::ScriptedFileDialogs dialogs;
        CVireoDlg dlg;
        CVireoDlg::Environment env;
        env.documentsFolder = (m_home.path() + "/Documents").toStdString();
        env.tempFolder = (m_home.path() + "/tmp-card").toStdString();
        dlg.OnInitDialog(env);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        dialogs.push(card.toStdString());
        dlg.OnBrowseFolder();
        QTRY_VERIFY(!inspect(dlg).folderScanRunning());
        QCOMPARE(dlg.clipList().Count(), 4);
        for (int row = 0; row < 4; ++row) // front 9999, its rear, front 0000, its rear
            QCOMPARE(dlg.clipList().PathAt(row).value_or(""), files[size_t(row / 2 * 3 + row % 2)]);

        SecondWatcher watch(dlg);
        const std::vector<std::string> &played = watch.played;
        dlg.PlaySelected();
        QVERIFY(QTest::qWaitFor([&] { return played.size() >= 2; }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return dlg.session().Idle() && dlg.videoHost()->IsIdle(); }, 30000));
        QTest::qWait(1000);
        QVERIFY(dlg.session().Idle());
        QCOMPARE(played, (std::vector<std::string>{files[0], files[3]}));
        QCOMPARE(rearClips, (std::vector<std::string>{files[1], files[4]}));
        // The log beside the front clip was read for the map and readouts.
        QCOMPARE(dlg.session().GpsLogPath(), files[5]);
        QCOMPARE(boxes.shown().size(), size_t(0));
        dlg.close();
        platform::UnregisterWindow(rear);
    }
};

int main(int argc, char **argv)
{
    testsupport::RegisterLocalMapScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    MainWindowPlaybackTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "MainWindowPlaybackTest.moc"
