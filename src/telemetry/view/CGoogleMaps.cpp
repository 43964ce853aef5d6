#include "telemetry/view/CGoogleMaps.h"

#include "telemetry/ClipTelemetry.h"
#include "telemetry/GpsTelemetry.h"
#include "platform/Connectivity.h"
#include "platform/Trace.h"
#include "telemetry/MapFiles.h"
#include "telemetry/view/MapScheme.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <cstdlib>

namespace {

// Leading decimal digits before the first "."; 0 without one or when it comes first.
int MajorVersion(const std::string &version)
{
    const size_t dot = version.find('.');
    if (dot == std::string::npos || dot == 0)
        return 0;
    return std::atoi(version.substr(0, dot).c_str());
}

bool IsKeyEvent(const QEvent *e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

const char kNoNetwork[] = "Map unavailable: no network";
const char kPageFailed[] = "Map unavailable: the map page did not load";

} // namespace

CGoogleMaps::CGoogleMaps(QWidget *parent)
    : QWidget(parent), m_site(std::make_unique<mapview::MapSite>())
{
    setAttribute(Qt::WA_NativeWindow);
    m_browserWindow = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    m_browser = new QWebEngineView(m_browserWindow);
    QWebEngineSettings *s = m_browser->settings();
    // The pages come from our own scheme (MapScheme.h) and need no file
    // access; the first is on unless switched off.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_browser->setContextMenuPolicy(Qt::NoContextMenu);
    m_browser->hide();
    connect(m_browser->page(), &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) { OnLoadingChanged(info); });
    // The page sends clicks near its route line. The route position nearest
    // the click (within 50 m) tells whose part of the drive it is: in this
    // clip the click goes to the second of its nearest fix, in a
    // neighbouring clip to that clip at the position.
    m_site->SetRouteClickHandler([guard = QPointer<CGoogleMaps>(this)](double lat, double lng) {
        if (!guard || !guard->m_clip)
            return;
        const telemetry::CGpsTelemetry &t = guard->m_clip->Log();
        const std::optional<telemetry::RouteHit> hit = telemetry::NearestRoutePoint(t, lat, lng, 50.0);
        if (hit && hit->clip != 0) {
            emit guard->routeClickedInClip(hit->log, hit->lat, hit->lng);
            return;
        }
        if (const std::optional<int> second = telemetry::NearestSecond(t, lat, lng, 50.0))
            emit guard->routeClicked(*second);
    });

    // Below the browser's embedded window; seen only while the browser is hidden.
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("mapNotice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setAutoFillBackground(true);
    m_notice->setStyleSheet(QStringLiteral("QLabel { background: #2b2b2b; color: #d8d8d8; }"));
    m_notice->hide();

    const std::string version = qWebEngineChromiumVersion();
    m_ieMajorVersion = MajorVersion(version);
    const size_t dot = version.find('.');
    platform::OutputDebugString("\r\n ==> IE Version : " + version + " [" +
                                (dot == std::string::npos ? std::string() : version.substr(0, dot)) + "]");

    // The page's own key handling (reload, history) must never run; the
    // web view's input widgets come and go, so filter at the application.
    qApp->installEventFilter(this);
}

CGoogleMaps::~CGoogleMaps()
{
    qApp->removeEventFilter(this);
    // Before this view's native window goes, which would take the embedded
    // window with it.
    delete m_browserWindow;
}

bool CGoogleMaps::eventFilter(QObject *watched, QEvent *event)
{
    if (IsKeyEvent(event) && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w == this || isAncestorOf(w) || w == m_browserWindow || m_browserWindow->isAncestorOf(w))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool CGoogleMaps::event(QEvent *e)
{
    // A change of parent re-creates this view's native window: take the
    // browser's window out first and put it back once shown again.
    // Hidden first: a mapped window given to the root becomes a top-level.
    if (e->type() == QEvent::ParentAboutToChange && m_browserWindow->windowHandle()) {
        m_browserWindow->hide();
        m_browserWindow->windowHandle()->setParent(nullptr);
    }
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::Show || e->type() == QEvent::ParentChange)
        EmbedBrowser();
    return handled;
}

bool CGoogleMaps::EmbedBrowser()
{
    if (!isVisible() && !testAttribute(Qt::WA_WState_Created))
        return false;
    winId();
    QWindow *own = windowHandle();
    if (!own)
        return false;
    // The browser's window is made, never mapped, before it gets its parent:
    // mapped as a top-level first, a window manager would take it for its
    // own window and frame it at the screen's corner, whatever parent it
    // gets afterwards.
    m_browserWindow->winId();
    QWindow *browser = m_browserWindow->windowHandle();
    if (!browser)
        return false;
    if (browser->parent() != own) {
        m_browserWindow->hide();
        browser->setParent(own);
        m_browserWindow->setGeometry(0, 0, m_mapWidth, m_mapHeight);
    }
    m_browserWindow->setVisible(m_browser->isVisibleTo(m_browserWindow));
    return true;
}

void CGoogleMaps::SetBrowserVisible(bool visible)
{
    m_browser->setVisible(visible);
    if (!visible)
        m_browserWindow->setVisible(false);
    else
        EmbedBrowser(); // shows it once it is inside this view, not before
}

void CGoogleMaps::SetWorkFolder(const std::string &folder)
{
    m_workFolder = folder;
    m_site->SetFolder(folder);
}

void CGoogleMaps::ResizeMap(QWidget *parent, int width, int height, bool create)
{
    if (create && parent && parentWidget() != parent) {
        setParent(parent);
        show();
    }
    // Layouts place the map again and again at the same size; reloading
    // would throw away the user's zoom and pan each time.
    const bool resized = width != m_mapWidth || height != m_mapHeight;
    m_mapWidth = width;
    m_mapHeight = height;
    setGeometry(0, 0, width, height);
    m_browserWindow->setGeometry(0, 0, width, height);
    m_browser->setGeometry(0, 0, width, height);
    m_notice->setGeometry(0, 0, width, height);
    if (resized)
        RefreshMap(create);
}

void CGoogleMaps::RefreshMap(bool create)
{
    if (create)
        return;
    if (m_provider == telemetry::MapProvider::Osm)
        ShowOsmMap(m_markerLat, m_markerLng);
    else if (m_provider == telemetry::MapProvider::Baidu)
        ShowBaiduMap();
    else if (m_provider == telemetry::MapProvider::Google)
        ShowGoogleMap(0.0, 0.0);
    else
        return;
    UpdatePosition(m_lastSecond, 1);
}

void CGoogleMaps::ShowGoogleMap(double lat, double lng)
{
    if (m_ieMajorVersion < 9 || m_workFolder.empty())
        return;
    m_provider = telemetry::MapProvider::Google;
    const telemetry::MapSettings settings = telemetry::LoadMapSettings();
    telemetry::WriteMarkerFile(m_workFolder, lat, lng, 0, telemetry::MarkerForm::Start);
    telemetry::WriteGooglePage(m_workFolder, settings);
    if (!platform::CheckConnection(settings.googleHomeUrl)) {
        ShowNotice(QString::fromLatin1(kNoNetwork));
        return;
    }
    OpenPage(telemetry::kGooglePageName);
}

void CGoogleMaps::ShowBaiduMap()
{
    // Without a work folder there is nowhere to put the page.
    if (m_workFolder.empty())
        return;
    m_provider = telemetry::MapProvider::Baidu;
    const telemetry::MapSettings settings = telemetry::LoadMapSettings();
    telemetry::WriteMarkerFile(m_workFolder, 0.0, 0.0, 0, telemetry::MarkerForm::Start);
    telemetry::WriteBaiduPage(m_workFolder, settings, m_mapWidth, m_mapHeight);
    if (!platform::CheckConnection(settings.baiduHomeUrl)) {
        ShowNotice(QString::fromLatin1(kNoNetwork));
        return;
    }
    OpenPage(telemetry::kBaiduPageName);
}

void CGoogleMaps::ShowOsmMap(double lat, double lng)
{
    if (m_workFolder.empty())
        return;
    m_provider = telemetry::MapProvider::Osm;
    const telemetry::MapSettings settings = telemetry::LoadMapSettings();
    telemetry::WriteMarkerFile(m_workFolder, lat, lng, 0, telemetry::MarkerForm::Start);
    // Route and marker need no tiles: the page opens either way and says on
    // the map when tiles fail, so the window never waits on the tile server.
    telemetry::WriteOsmPage(m_workFolder, settings, m_speedUnit);
    OpenPage(telemetry::kOsmPageName);
}

void CGoogleMaps::SetSpeedUnit(trivex::SpeedUnit unit)
{
    if (unit == m_speedUnit)
        return;
    m_speedUnit = unit;
    ApplySpeedUnit();
}

void CGoogleMaps::ApplySpeedUnit()
{
    if (m_provider != telemetry::MapProvider::Osm)
        return;
    m_browser->page()->runJavaScript(m_speedUnit == trivex::SpeedUnit::Mph
                                         ? QStringLiteral("window.setSpeedUnit && setSpeedUnit('mph')")
                                         : QStringLiteral("window.setSpeedUnit && setSpeedUnit('kmh')"));
}

void CGoogleMaps::OpenPage(const char *pageName)
{
    m_notice->hide();
    m_browser->resize(m_mapWidth, m_mapHeight);
    m_browser->stop();
    m_pageUrl = m_site->Url(pageName);
    m_browser->load(m_pageUrl);
    SetBrowserVisible(true);
}

void CGoogleMaps::OnLoadingChanged(const QWebEngineLoadingInfo &info)
{
    // Only the page itself: its scripts and tiles failing leave it standing.
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.url() == m_pageUrl)
        ShowNotice(QString::fromLatin1(kPageFailed));
    // A switch while the page was on its way found no page to tell.
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && info.url() == m_pageUrl)
        ApplySpeedUnit();
}

void CGoogleMaps::ShowNotice(const QString &text)
{
    SetBrowserVisible(false);
    m_notice->setText(text);
    m_notice->setGeometry(0, 0, m_mapWidth, m_mapHeight);
    m_notice->show();
}

void CGoogleMaps::UpdatePosition(int second, int info)
{
    m_lastSecond = second;
    if (!m_clip || m_clip->Column(telemetry::CGpsTelemetry::kFix).Empty()) {
        telemetry::WriteMarkerFile(m_workFolder, 0.0, 0.0, info, telemetry::MarkerForm::Update);
        return;
    }
    // IsFixValid and the lookups give 0 beyond the columns' ends.
    const telemetry::CGpsTelemetry &t = m_clip->Log();
    if (t.IsFixValid(second) != 1)
        return;
    const double lat = t.GetLatitude(second);
    const double lng = t.GetLongitude(second);
    if (lat == 0.0 || lng == 0.0)
        return;
    telemetry::WriteMarkerFile(m_workFolder, lat, lng, info, telemetry::MarkerForm::Update);
    m_markerLng = lng;
    m_markerLat = lat;
}

void CGoogleMaps::ShowSecond(int second)
{
    UpdatePosition(second, 1);
    if (!m_clip || !m_clip->HasGps())
        hide();
    else if (m_ieMajorVersion >= 9)
        setVisible(m_markerLat != 0.0 || m_markerLng != 0.0);
}

void CGoogleMaps::ClearMarker()
{
    m_markerLat = 0.0;
    m_markerLng = 0.0;
}
