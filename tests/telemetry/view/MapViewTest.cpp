// The map view in the real web engine, with the map scripts and tiles
// answered locally (LocalMapScripts.h) and every other remote request
// blocked; jQuery and Leaflet are the copies installed with the program,
// served by the map scheme. The probe goes to a listening socket on 127.0.0.1.
#include "GlDriver.h"
#include "telemetry/ClipTelemetry.h"

#include "LocalMapScripts.h"
#include "platform/Settings.h"
#include "sample-drive/NmeaGen.h"
#include "telemetry/MapFiles.h"
#include "telemetry/view/CGoogleMaps.h"
#include "telemetry/view/MapScheme.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>


namespace {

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

// [lat, lng] of a page variable, empty when unset.
QList<double> jsPoint(QWebEngineView *view, const char *name)
{
    const QVariant v =
        evalJs(view, QStringLiteral("JSON.stringify(window.%1 || null)").arg(QLatin1String(name)));
    const QJsonArray a = QJsonDocument::fromJson(v.toString().toUtf8()).array();
    if (a.size() != 2)
        return {};
    return {a[0].toDouble(), a[1].toDouble()};
}

// [a, b] of a page expression giving a two-number array (or null).
QList<double> jsPair(QWebEngineView *view, const QString &expr)
{
    const QVariant v = evalJs(view, QStringLiteral("JSON.stringify((function () { try { return %1; } "
                                                   "catch (e) { return null; } })())")
                                        .arg(expr));
    const QJsonArray a = QJsonDocument::fromJson(v.toString().toUtf8()).array();
    if (a.size() != 2)
        return {};
    return {a[0].toDouble(), a[1].toDouble()};
}

// The tile page's marker and view centre.
QList<double> osmMarker(QWebEngineView *view)
{
    return jsPair(view, QStringLiteral("[CarMarker.getLatLng().lat, CarMarker.getLatLng().lng]"));
}
QList<double> osmCenter(QWebEngineView *view)
{
    return jsPair(view, QStringLiteral("[map.getCenter().lat, map.getCenter().lng]"));
}
// Pixels between the tile page's marker and the middle of its view.
double osmMarkerOffCentre(QWebEngineView *view)
{
    const QVariant v = evalJs(
        view, QStringLiteral("(function () { try { var p = map.latLngToContainerPoint(CarMarker.getLatLng());"
                             " var s = map.getSize(); return Math.hypot(p.x - s.x / 2, p.y - s.y / 2); }"
                             " catch (e) { return 1e9; } })()"));
    return v.isValid() ? v.toDouble() : 1e9;
}
int osmRouteLength(QWebEngineView *view)
{
    return evalJs(view, QStringLiteral("window.route ? route.getLatLngs().length : 0")).toInt();
}

bool near(const QList<double> &p, double lat, double lng, double tolerance = 1e-6)
{
    return p.size() == 2 && std::abs(p[0] - lat) < tolerance && std::abs(p[1] - lng) < tolerance;
}

std::string readFile(const std::string &path)
{
    return platform::ReadWholeFile(path).value_or(std::string());
}

} // namespace

class MapViewTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QTemporaryDir m_work;
    std::string m_log; // 60 s; fix lost at drive seconds 20..24
    // The clip telemetry the views read, as the main window owns it.
    telemetry::ClipTelemetry m_clip;
    QTcpServer m_probe;

    std::string work(const char *name) const { return m_work.filePath(QLatin1String(name)).toStdString(); }

    void setProbe(bool reachable)
    {
        QString url = QStringLiteral("http://127.0.0.1:%1/").arg(m_probe.serverPort());
        if (!reachable) {
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            url = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        }
        for (const char *name : {telemetry::kGoogleHomeUrlValue, telemetry::kBaiduHomeUrlValue})
            platform::SetSettingString(telemetry::kMapSettingsKey, name, url.toStdString());
    }

    // Tiles from the stand-ins, or from an address whose every request fails.
    void setTiles(bool reachable)
    {
        QString url = testsupport::TileUrlTemplate(m_probe.serverPort());
        if (!reachable)
            url.replace(QStringLiteral("/tiles/"), QStringLiteral("/offline/"));
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kTileUrlValue, url.toStdString());
    }

    // A tile map shown for the loaded log, once its route and marker are drawn.
    std::unique_ptr<CGoogleMaps> osmView()
    {
        double lat, lng;
        auto view = loadedView(&lat, &lng);
        view->ShowOsmMap(lat, lng);
        QWebEngineView *browser = view->Browser();
        if (!QTest::qWaitFor(
                [&] { return osmRouteLength(browser) > 0 && near(osmMarker(browser), lat, lng); }, 10000))
            return nullptr;
        return view;
    }

    // A map view with the clip's log loaded, as the main window has it at second 0.
    std::unique_ptr<CGoogleMaps> loadedView(double *firstLat, double *firstLng)
    {
        auto view = std::make_unique<CGoogleMaps>();
        view->SetWorkFolder(m_work.path().toStdString());
        view->ResizeMap(nullptr, 307, 282, true);
        view->show();
        loadClip(m_log, 60, firstLat, firstLng);
        view->SetTelemetry(&m_clip);
        return view;
    }

    // A log read into m_clip (its route file into the work folder), as the
    // main window's loader hands it over.
    void loadClip(const std::string &log, int total, double *firstLat, double *firstLng)
    {
        telemetry::CGpsTelemetry read;
        read.SetWorkFolder(m_work.path().toStdString());
        *firstLat = 0.0;
        *firstLng = 0.0;
        read.LoadGpsLog(log, 1, total, *firstLat, *firstLng);
        m_clip.Take(std::move(read), {});
    }

    // The page drew the route of the route file and puts its marker where
    // the marker file says, following each rewrite.
    void checkPageFollows(CGoogleMaps &view)
    {
        QWebEngineView *browser = view.Browser();
        QVERIFY(browser->isVisible());
        QVERIFY(QTest::qWaitFor(
            [&] { return evalJs(browser, "window.__route ? window.__route.length : 0").toInt() > 0; },
            10000));
        const int fixes = 60 - 5; // five seconds without a fix
        QCOMPARE(evalJs(browser, "window.__route.length").toInt(), fixes);
        QVERIFY(near(jsPoint(browser, "__route[0]"), m_clip.Log().GetLatitude(0), m_clip.Log().GetLongitude(0)));

        for (int second : {10, 40}) {
            view.UpdatePosition(second, 1);
            const double lat = m_clip.Log().GetLatitude(second), lng = m_clip.Log().GetLongitude(second);
            QVERIFY2(QTest::qWaitFor([&] { return near(jsPoint(browser, "__marker"), lat, lng); }, 3000),
                     qPrintable(QStringLiteral("marker at second %1").arg(second)));
            QVERIFY(near(jsPoint(browser, "__pan"), lat, lng));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_work.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        QVERIFY(m_probe.listen(QHostAddress::LocalHost));
        testsupport::InstallLocalMapScripts();

        trivex::nmeagen::NmeaOptions o;
        o.seconds = 60;
        o.lostFixFrom = 20;
        o.lostFixTo = 24;
        m_log = m_work.filePath(QStringLiteral("REC_00007.nmea")).toStdString();
        QVERIFY(trivex::nmeagen::WriteNmeaLog(m_log, o));
    }

    void googlePageDrawsRouteAndFollowsTheMarker()
    {
        setProbe(true);
        double lat, lng;
        auto view = loadedView(&lat, &lng);
        QVERIFY(lat != 0.0 && lng != 0.0);
        view->ShowGoogleMap(lat, lng);
        QVERIFY(view->Provider() == telemetry::MapProvider::Google);
        checkPageFollows(*view);
    }

    void baiduPageDrawsRouteAndFollowsTheMarker()
    {
        setProbe(true);
        double lat, lng;
        auto view = loadedView(&lat, &lng);
        view->ShowBaiduMap();
        QVERIFY(view->Provider() == telemetry::MapProvider::Baidu);
        checkPageFollows(*view);
    }

    // The tile page with Leaflet as installed: tiles from the tile URL
    // setting, the route, the marker following the marker file, the
    // attribution and maximum zoom of the settings, and the program's name in
    // the User-Agent.
    void osmPageDrawsTilesRouteMarkerAndAttribution()
    {
        setTiles(true);
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kTileAttributionValue,
                                   "Test tiles <b>x</b> & co");
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kTileMaxZoomValue, "18");
        const int tilesBefore = testsupport::TilesServed();
        auto view = osmView();
        QVERIFY(view);
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kTileAttributionValue, "");
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kTileMaxZoomValue, "");
        QVERIFY(view->Provider() == telemetry::MapProvider::Osm);
        QWebEngineView *browser = view->Browser();
        QVERIFY(browser->isVisible());
        QVERIFY(!view->Notice()->isVisible());

        QCOMPARE(osmRouteLength(browser), 60 - 5); // five seconds without a fix
        QVERIFY(near(jsPair(browser, "[route.getLatLngs()[0].lat, route.getLatLngs()[0].lng]"),
                     m_clip.Log().GetLatitude(0), m_clip.Log().GetLongitude(0)));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return evalJs(browser, "document.querySelectorAll('img.leaflet-tile-loaded').length")
                           .toInt() > 0;
            },
            10000));
        QVERIFY(testsupport::TilesServed() > tilesBefore);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return evalJs(browser,
                              "(function () { var i = document.querySelector('img.leaflet-marker-icon');"
                              " return i && i.complete ? i.naturalWidth : 0; })()")
                           .toInt() > 0;
            },
            5000));
        QCOMPARE(
            evalJs(browser, "document.querySelector('.leaflet-control-attribution').textContent").toString(),
            QStringLiteral("Test tiles <b>x</b> & co"));
        QCOMPARE(evalJs(browser, "map.getMaxZoom()").toInt(), 18);
        const QString product = QLatin1String(mapview::UserAgentProduct());
        QVERIFY(
            QRegularExpression(QStringLiteral("^trivex-viewer/[0-9]+\\.[0-9.]+$")).match(product).hasMatch());
        QVERIFY(evalJs(browser, "navigator.userAgent").toString().endsWith(QLatin1Char(' ') + product));

        for (int second : {10, 40}) {
            view->UpdatePosition(second, 1);
            const double lat = m_clip.Log().GetLatitude(second), lng = m_clip.Log().GetLongitude(second);
            QVERIFY2(QTest::qWaitFor([&] { return near(osmMarker(browser), lat, lng); }, 3000),
                     qPrintable(QStringLiteral("marker at second %1").arg(second)));
            QVERIFY(QTest::qWaitFor([&] { return osmMarkerOffCentre(browser) <= 1.0; }, 3000));
        }
    }

    // The user's zoom stays through the per-second updates; after a drag the
    // view stays where the user put it until the car leaves it.
    void userZoomAndPanSurviveTheUpdates()
    {
        setTiles(true);
        auto view = osmView();
        QVERIFY(view);
        QWebEngineView *browser = view->Browser();
        evalJs(browser, "map.setZoom(13, { animate: false }); 0");
        QVERIFY(QTest::qWaitFor([&] { return evalJs(browser, "map.getZoom()").toInt() == 13; }, 3000));

        view->UpdatePosition(10, 1);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return near(osmMarker(browser), m_clip.Log().GetLatitude(10), m_clip.Log().GetLongitude(10)) &&
                       osmMarkerOffCentre(browser) <= 1.0;
            },
            3000));
        QCOMPARE(evalJs(browser, "map.getZoom()").toInt(), 13);

        // A drag, as Leaflet reports it.
        evalJs(browser,
               "map.fire('dragstart'); map.panBy([40, 30], { animate: false }); map.fire('dragend'); 0");
        const QList<double> dragged = osmCenter(browser);
        QVERIFY(osmMarkerOffCentre(browser) >= 49.0);
        view->UpdatePosition(40, 1);
        QVERIFY(QTest::qWaitFor(
            [&] { return near(osmMarker(browser), m_clip.Log().GetLatitude(40), m_clip.Log().GetLongitude(40)); }, 3000));
        QTest::qWait(1200); // another poll
        QVERIFY(near(osmCenter(browser), dragged[0], dragged[1], 1e-9));
        QCOMPARE(evalJs(browser, "map.getZoom()").toInt(), 13);

        // The car leaves the view: the view follows it again.
        const double farLat = m_clip.Log().GetLatitude(40) + 0.5, farLng = m_clip.Log().GetLongitude(40) + 0.5;
        QVERIFY(telemetry::WriteMarkerFile(m_work.path().toStdString(), farLat, farLng, 1,
                                           telemetry::MarkerForm::Update));
        QVERIFY(QTest::qWaitFor(
            [&] { return near(osmMarker(browser), farLat, farLng) && osmMarkerOffCentre(browser) <= 1.0; },
            5000));
        QCOMPARE(evalJs(browser, "map.getZoom()").toInt(), 13);
    }

    // Without the tile server the tile page still draws route and marker and
    // says on the map that it has no tiles.
    void osmPageWithoutTheTileServerStillShowsTheDrive()
    {
        setTiles(false);
        auto view = osmView();
        QVERIFY(view);
        QVERIFY(view->Browser()->isVisible());
        QVERIFY(!view->Notice()->isVisible());
        const char *shownNotice =
            "(function () { var n = document.querySelector('.notice');"
            " return n && n.style.display != 'none' ? n.textContent : ''; })()";
        QTRY_COMPARE_WITH_TIMEOUT(evalJs(view->Browser(), shownNotice).toString(),
                                  QStringLiteral("Map tiles unavailable: no network"), 10000);

        // Tiles again (the page notices by itself): the line goes.
        setTiles(true);
        view->ShowOsmMap(m_clip.Log().GetLatitude(0), m_clip.Log().GetLongitude(0));
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(view->Browser(), "document.querySelectorAll('.leaflet-tile-loaded').length")
                                         .toInt() > 0,
                                 10000);
        QCOMPARE(evalJs(view->Browser(), shownNotice).toString(), QString());
    }

    // A resize to the size the map has keeps the page (and the user's view);
    // another size reloads it, and the reload is no failure.
    void resizeToTheSameSizeKeepsThePage()
    {
        setTiles(true);
        auto view = osmView();
        QVERIFY(view);
        QWebEngineView *browser = view->Browser();
        QSignalSpy starts(browser, &QWebEngineView::loadStarted);
        evalJs(browser, "window.__kept = 1; 0");
        view->ResizeMap(nullptr, 307, 282, false);
        QTest::qWait(500);
        QCOMPARE(starts.count(), 0);
        QCOMPARE(evalJs(browser, "window.__kept || 0").toInt(), 1);

        view->ResizeMap(nullptr, 320, 300, false);
        view->ResizeMap(nullptr, 330, 310, false); // a second reload cuts the first short
        QVERIFY(QTest::qWaitFor(
            [&] { return evalJs(browser, "window.__kept || 0").toInt() == 0 && osmRouteLength(browser) > 0; },
            10000));
        QVERIFY(starts.count() >= 1);
        QCOMPARE(evalJs(browser, "[window.innerWidth, window.innerHeight].join('x')").toString(),
                 QStringLiteral("330x310"));
        QVERIFY(browser->isVisible());
        QVERIFY(!view->Notice()->isVisible());
    }

    // A page that cannot be served leaves one line in the frame.
    void pageThatCannotLoadSaysSo()
    {
        setTiles(true);
        CGoogleMaps view;
        view.SetWorkFolder(work("no-such-folder"));
        view.ResizeMap(nullptr, 307, 282, true);
        view.show();
        view.ShowOsmMap(47.0, 8.0);
        QVERIFY(QTest::qWaitFor([&] { return view.Notice()->isVisible(); }, 10000));
        QCOMPARE(view.Notice()->text(), QStringLiteral("Map unavailable: the map page did not load"));
        QVERIFY(!view.Browser()->isVisible());
    }

    // The page reads what the map scheme serves and nothing else: no local
    // file, not even one beside its own files.
    void pageCannotReadLocalFiles()
    {
        setProbe(true);
        double lat, lng;
        auto view = loadedView(&lat, &lng);
        view->ShowGoogleMap(lat, lng);
        QWebEngineView *browser = view->Browser();
        QVERIFY(QTest::qWaitFor(
            [&] { return evalJs(browser, "window.__route ? window.__route.length : 0").toInt() > 0; },
            10000));
        QCOMPARE(browser->url().scheme(), QStringLiteral("trivex-map"));
        const QString probe = QStringLiteral(R"JS(
            (function () {
              function get(url) {
                try {
                  var x = new XMLHttpRequest();
                  x.open('GET', url, false);
                  x.send();
                  return x.responseText.length > 0 ? 'read' : 'nothing';
                } catch (e) { return 'refused'; }
              }
              return [%1].map(get).join(' ');
            })()
        )JS");
        struct Case
        {
            QString url;
            bool readable;
        } cases[] = {
            {QStringLiteral("data.xml"), true},
            {QStringLiteral("lib/jquery.min.js"), true},
            {QUrl::fromLocalFile(QString::fromStdString(m_log)).toString(), false},
            {QStringLiteral("file:///etc/passwd"), false},
            {QStringLiteral("REC_00007.nmea"), false}, // in the work folder, not served
            {QStringLiteral("lib/../REC_00007.nmea"), false},
            {QStringLiteral("lib/jquery.js"), false},
            {QStringLiteral("lib/leaflet/leaflet.js"), true},
            {QStringLiteral("lib/leaflet/images/marker-icon.png"), true},
            {QStringLiteral("lib/leaflet/leaflet.js.map"), false},
            {QStringLiteral("trivex-map://page999/data.xml"), false},
        };
        QStringList urls;
        for (const Case &c : cases)
            urls << QLatin1Char('\'') + c.url + QLatin1Char('\'');
        const QStringList results = evalJs(browser, probe.arg(urls.join(QLatin1Char(',')))).toString().split(' ');
        QCOMPARE(results.size(), int(std::size(cases)));
        for (size_t i = 0; i < std::size(cases); ++i)
            QVERIFY2((results[int(i)] == QLatin1String("read")) == cases[i].readable,
                     qPrintable(cases[i].url + QStringLiteral(": ") + results[int(i)]));

        // An iframe of a local file stays empty too.
        evalJs(browser, QStringLiteral("var f = document.createElement('iframe'); f.id = 'probe';"
                                       "f.src = '%1'; document.body.appendChild(f); 0")
                            .arg(QUrl::fromLocalFile(QString::fromStdString(m_log)).toString()));
        QTest::qWait(500);
        QCOMPARE(evalJs(browser, QStringLiteral("(function () { try { var d = document.getElementById('probe')"
                                                ".contentDocument; return d && d.body ? d.body.innerText.length "
                                                ": 0; } catch (e) { return 0; } })()"))
                     .toInt(),
                 0);
    }

    void emptyWorkFolderStartsNothing()
    {
        setProbe(true);
        CGoogleMaps view;
        view.ResizeMap(nullptr, 200, 150, true);
        view.ShowGoogleMap(47.0, 8.0);
        view.ShowBaiduMap();
        view.ShowOsmMap(47.0, 8.0);
        view.UpdatePosition(3, 1);
        QVERIFY(!view.Provider());
        QVERIFY(!view.Browser()->isVisible());
        for (const char *name : {"GM_tmp1", "BM_tmp1", "OM_tmp1", "data.xml", "data_path.xml"})
            QVERIFY2(!QFile::exists(QStringLiteral("/") + QLatin1String(name)), name);
    }

    void keysNeverReachThePage()
    {
        setProbe(true);
        double lat, lng;
        auto view = loadedView(&lat, &lng);
        view->ShowGoogleMap(lat, lng);
        QWebEngineView *browser = view->Browser();
        QVERIFY(QTest::qWaitFor(
            [&] { return evalJs(browser, "typeof window.__keys").toString() == "number"; }, 10000));
        view->activateWindow();
        browser->setFocus();
        QWidget *target = browser->focusProxy() ? browser->focusProxy() : browser;
        QTest::keyClick(target, Qt::Key_A);
        QTest::keyClick(target, Qt::Key_F5);
        QTest::qWait(300);
        QCOMPARE(evalJs(browser, "window.__keys").toInt(), 0);

        // The same keys without the view's filter do reach the page.
        qApp->removeEventFilter(view.get());
        QTest::keyClick(target, Qt::Key_A);
        QVERIFY(QTest::qWaitFor([&] { return evalJs(browser, "window.__keys").toInt() > 0; }, 3000));
    }

    void failedProbeSaysSoButWritesTheFiles()
    {
        setProbe(true);
        double lat, lng;
        auto view = loadedView(&lat, &lng);
        view->ShowBaiduMap();
        QVERIFY(view->Browser()->isVisible());
        QFile::remove(QString::fromStdString(work("GM_tmp1")));
        setProbe(false);
        view->ShowGoogleMap(lat, lng);
        QVERIFY(!view->Browser()->isVisible());
        QVERIFY(view->Notice()->isVisible());
        QCOMPARE(view->Notice()->text(), QStringLiteral("Map unavailable: no network"));
        QCOMPARE(view->Notice()->geometry(), QRect(0, 0, 307, 282));
        QVERIFY(view->Provider() == telemetry::MapProvider::Google);
        QVERIFY(QFile::exists(QString::fromStdString(work("GM_tmp1"))));
        // The start marker is written even so.
        QVERIFY(readFile(work("data.xml")).find(" info = \"0\"") != std::string::npos);
    }

    // No web engine needed below: what the marker file holds.
    void markerStaysAtTheLastValidFix()
    {
        double lat, lng;
        auto view = loadedView(&lat, &lng);
        view->UpdatePosition(19, 1);
        const std::string at19 = readFile(work("data.xml"));
        QVERIFY(view->MarkerLat() != 0.0);
        for (int second : {20, 24, 61, -1}) { // lost fix, beyond the clip, before it
            view->UpdatePosition(second, 1);
            QCOMPARE(readFile(work("data.xml")), at19);
            QCOMPARE(view->LastSecond(), second);
        }
        view->UpdatePosition(25, 1);
        QVERIFY(readFile(work("data.xml")) != at19);
        QCOMPARE(view->MarkerLat(), m_clip.Log().GetLatitude(25));
    }

    void logWithoutPositionsWritesTheZeroMarker()
    {
        trivex::nmeagen::NmeaOptions o;
        o.seconds = 10;
        o.gps = false;
        const std::string log = work("REC_00030.nmea");
        QVERIFY(trivex::nmeagen::WriteNmeaLog(log, o));
        CGoogleMaps view;
        view.SetWorkFolder(m_work.path().toStdString());
        double lat = 0, lng = 0;
        loadClip(log, 10, &lat, &lng);
        view.SetTelemetry(&m_clip);
        QFile::remove(QString::fromStdString(work("data.xml")));
        view.UpdatePosition(3, 1);
        const std::string expected = telemetry::MarkerFileText(0.0, 0.0, 1, telemetry::MarkerForm::Update);
        std::string crlf;
        for (char c : expected)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        QCOMPARE(readFile(work("data.xml")), crlf);
        QCOMPARE(view.MarkerLat(), 0.0);
    }

    void oldEngineStartsNoGoogleMapAndResizeWithoutProviderWritesNothing()
    {
        QTemporaryDir dir;
        QWidget frame; // outlives its child
        CGoogleMaps view;
        view.SetWorkFolder(dir.path().toStdString());
        view.ResizeMap(&frame, 200, 150, true);
        QCOMPARE(view.parentWidget(), &frame);
        view.ResizeMap(&frame, 250, 160, false);
        QCOMPARE(view.geometry(), QRect(0, 0, 250, 160));
        QCOMPARE(view.Browser()->geometry(), QRect(0, 0, 250, 160));
        view.m_ieMajorVersion = 8;
        view.ShowGoogleMap(47.0, 8.0);
        QVERIFY(!view.Provider());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }
};

int main(int argc, char **argv)
{
    // Mesa's GL driver is unloaded at exit; kept loaded, its allocations stay
    // attributable to it (the leak checker's suppressions name it).
    testsupport::KeepGlDriverLoaded();
    testsupport::RegisterLocalMapScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    MapViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MapViewTest.moc"
