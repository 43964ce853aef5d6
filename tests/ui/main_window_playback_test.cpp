// The main window with its video host, map view and G-sensor graph playing a
// generated recording on a real X display, with the map scripts answered
// locally. The test stands in for the per-second handling of the playback
// notices: status 1 on a time notice, a refit on the picture size, the log
// read at second 0, then the marker and the graph's cursor every second.
#include "telemetry/GpsTelemetry.h" // before Qt: its field names clash with Qt's keywords

#include "LocalMapScripts.h"
#include "engine/Engine.h"
#include "engine/host/CMoviePlayerDlg.h"
#include "platform/Settings.h"
#include "sample-drive/MediaGen.h"
#include "telemetry/MapFiles.h"
#include "telemetry/view/CGSENSOR.h"
#include "telemetry/view/CGoogleMaps.h"
#include "ui/ControlIds.h"
#include "ui/VireoDlg.h"

#include <QDir>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

#include <cmath>
#include <dlfcn.h>
#include <memory>

using namespace trivex;
namespace mg = trivex::mediagen;

namespace {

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
        testsupport::InstallLocalMapScripts();
        engine_settings().showStatus = false;
        // Mesa's GL driver stays loaded between runs (see the video host test).
        for (const char *lib :
             {"libGL.so.1", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(lib, RTLD_NOW | RTLD_NODELETE);
        mg::DriveOptions d;
        d.outDir = (m_home.path() + "/drive").toStdString();
        d.clips = 1;
        d.clip.width = 640;
        d.clip.height = 360;
        d.clip.seconds = 12; // long enough to outlast the checks on a busy machine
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
        QVERIFY(QTest::qWaitFor([&] { return dlg.m_relayoutPending == 0; }));

        CMoviePlayerDlg *host = dlg.videoHost();
        QVERIFY(host);
        QWidget *frame = dlg.control(IDC_VIDEO_FRAME);
        // Before any clip the picture area is fitted for 1920 x 1080 inside
        // the frame's client area (602 x 326): 579 x 326, centred.
        QCOMPARE(host->geometry(), frame->rect().adjusted(1, 1, -1, -1));
        QCOMPARE(host->VideoArea()->geometry(), QRect(11, 0, 579, 326));

        CGoogleMaps *map = dlg.mapView();
        const telemetry::CGpsTelemetry &gps = map->Telemetry();
        CGSENSOR *graph = dlg.gsensorGraph();
        int lastSecond = -1;
        dlg.m_messageHook = [&](platform::UINT msg, platform::WPARAM total, platform::LPARAM second) {
            if (msg == WM_PLAYER_TIME) {
                if (host->m_playStatus == 0)
                    host->m_playStatus = 1;
                if (second == 0) {
                    double lat = 0, lng = 0;
                    map->LoadGpsLog(m_drive[2], 1, int(total), lat, lng);
                    map->ShowGoogleMap(lat, lng);
                    graph->SetColumns(&gps.GetColumn(telemetry::CGpsTelemetry::kAccelX),
                                      &gps.GetColumn(telemetry::CGpsTelemetry::kAccelY),
                                      &gps.GetColumn(telemetry::CGpsTelemetry::kAccelZ));
                }
                map->UpdatePosition(int(second), 1);
                map->setVisible(gps.m_hasGps && (gps.m_lastLat != 0.0 || gps.m_lastLng != 0.0));
                graph->SetCurrentSecond(int(second));
                lastSecond = int(second);
            } else if (msg == WM_PLAYER_VIDEO_SIZE) {
                dlg.FitVideoHost(true);
            }
            return platform::LRESULT(0);
        };

        host->SetClipPath(m_drive[0]);
        host->StartPlayback();
        QVERIFY(QTest::qWaitFor([&] { return lastSecond >= 2; }, 30000));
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
        QVERIFY(map->isVisible());
        QCOMPARE(map->geometry(), QRect(0, 0, 307, 282));
        // The page drew the route and its marker follows the playing second.
        QVERIFY(QTest::qWaitFor(
            [&] { return evalJs(map->Browser(), "window.__route ? window.__route.length : 0").toInt() > 0; },
            10000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const double lat = gps.GetLatitude(lastSecond);
                return std::abs(
                           evalJs(map->Browser(), "window.__marker ? window.__marker[0] : 0").toDouble() -
                           lat) < 1e-6;
            },
            10000));

        QVERIFY(screenGrab(&dlg).save(artifacts + "/mainwindow-playing.png"));

        // Closing the window while the clip plays ends the run first.
        dlg.close();
        QVERIFY(host->IsIdle());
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
#include "main_window_playback_test.moc"
