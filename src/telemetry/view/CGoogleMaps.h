// The map view: a web view that shows the drive on a Google, Baidu or tile
// (Leaflet, OpenStreetMap by default) map page written into the work folder,
// and moves the car marker by rewriting the marker file "data.xml" that the
// page polls once a second. It reads the playing clip's telemetry
// (telemetry/ClipTelemetry.h), which the main window owns and hands it
// read-only; it keeps only what it draws: its page, its marker and whether
// it shows.
//
// How the main window creates, places and drives it (user-interface thread):
//   - create once with the main window: m_map = new CGoogleMaps(); then
//     SetWorkFolder(temporary working folder) and SetTelemetry(&clip), the
//     object the window loads every clip's log into;
//   - layouts: ResizeMap(mapFrame1016, 307, 282, create) with create true
//     only for the first layout (that call makes it a child of the frame);
//     later calls that change the size reopen the current provider's page
//     and put the marker back (the same size keeps the page as it is);
//   - once a clip's log is in the telemetry: ClearMarker() when the log
//     replaced the route, then ShowGoogleMap(firstLat, firstLng) when
//     g_mapProvider is Google, ShowBaiduMap() when it is Baidu, or
//     ShowOsmMap(firstLat, firstLng) when it is Osm; the provider buttons call
//     ShowGoogleMap(0.0, 0.0) / ShowBaiduMap();
//   - on every WM_PLAYER_TIME: ShowSecond(second), which moves the marker and
//     shows the view once the clip has GPS and a marker was placed (hides it
//     without GPS);
//   - at stop: UpdatePosition(0, 1) and hide the view.
//
// Before opening a page the provider's home page (a setting, see
// telemetry::MapSettings) is probed, for the tile map the tile server. When
// the Google or Baidu probe fails, or any page fails to load, the browser is
// hidden and the view says so in one line ("Map unavailable: no network").
// The tile page opens even when its probe fails (route and marker need no
// tiles) and says on the map that it has no tiles. The tile map colours the
// route by speed with a legend in the unit SetSpeedUnit gave last. Pages are
// served through the map scheme (MapScheme.h), which answers only the pages,
// their data files and the installed script libraries: the pages have no
// file access. With no work folder no provider starts and nothing is written. No
// key press reaches the page.
#pragma once

#include "telemetry/MapFiles.h"
#include "telemetry/Readouts.h"

#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QWebEngineLoadingInfo;
class QWebEngineView;
namespace mapview {
class MapSite;
}
namespace telemetry {
class ClipTelemetry;
}

class CGoogleMaps : public QWidget
{
    Q_OBJECT
public:
    explicit CGoogleMaps(QWidget *parent = nullptr);
    ~CGoogleMaps() override;

    void SetWorkFolder(const std::string &folder);
    const std::string &WorkFolder() const { return m_workFolder; }

    // Sizes the view and its browser to width x height at (0, 0) of parent;
    // with create it first becomes parent's child.
    void ResizeMap(QWidget *parent, int width, int height, bool create);
    // Reopens the current provider's page and puts the marker back; nothing
    // with create or before any provider was started. ResizeMap calls it only
    // when the size changed.
    void RefreshMap(bool create);
    // Start a provider: write its page and a start marker, probe, open.
    // ShowGoogleMap does nothing with a web engine older than version 9.
    void ShowGoogleMap(double lat, double lng);
    void ShowBaiduMap();
    // The tile map (telemetry::OsmPageText), centred on the first marker.
    void ShowOsmMap(double lat, double lng);
    // The telemetry to draw from: held, not owned; it must outlive the view
    // or be replaced first. Null: no clip (the marker goes to (0, 0)).
    void SetTelemetry(const telemetry::ClipTelemetry *clip) { m_clip = clip; }
    // Writes the marker of `second` when its fix is valid; keeps the last one
    // otherwise; writes (0, 0) when the log has no position records at all.
    void UpdatePosition(int second, int info);
    // One second of playback: the marker as UpdatePosition places it; the
    // view hides without GPS, and with GPS shows once a marker was placed
    // (a web engine below version 9 leaves it as it is).
    void ShowSecond(int second);
    // The route was replaced: no marker until the next valid fix.
    void ClearMarker();
    // The last marker placed; (0, 0) before any.
    double MarkerLat() const { return m_markerLat; }
    double MarkerLng() const { return m_markerLng; }
    // The unit of the tile map's speed legend and colours: a page that shows
    // switches at once (keeping its view), later pages start with it.
    void SetSpeedUnit(trivex::SpeedUnit unit);
    trivex::SpeedUnit SpeedUnit() const { return m_speedUnit; }

    // The provider whose page was shown last; none before the first.
    std::optional<telemetry::MapProvider> Provider() const { return m_provider; }
    int LastSecond() const { return m_lastSecond; }
    int MapWidth() const { return m_mapWidth; }
    int MapHeight() const { return m_mapHeight; }
    QWebEngineView *Browser() const { return m_browser; }
    // The one line shown in place of the browser when no map can be shown.
    QLabel *Notice() const { return m_notice; }

    // Major version of the web engine (read at construction); below 9 no
    // Google map is started.
    int m_ieMajorVersion = 0;

signals:
    // The user clicked the tile map's route at the playing clip's `second`.
    void routeClicked(int second);
    // The user clicked the route where another clip of the drive ran: the
    // log of that clip (RoutePart::log) and its position nearest the click.
    void routeClickedInClip(const std::string &log, double lat, double lng);

protected:
    // Swallows key events for this view and everything inside it.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Keeps the browser's window inside this view's native window.
    bool event(QEvent *event) override;

private:
    void OpenPage(const char *pageName);
    void OnLoadingChanged(const QWebEngineLoadingInfo &info);
    void ShowNotice(const QString &text);
    // Puts the browser's window inside this view's and shows it there; false
    // while this view has no native window yet (it is shown later).
    bool EmbedBrowser();
    void SetBrowserVisible(bool visible);
    // Tells a tile page that shows the unit (it may have been served before a switch).
    void ApplySpeedUnit();

    const telemetry::ClipTelemetry *m_clip = nullptr;
    std::unique_ptr<mapview::MapSite> m_site;
    // The web view composes through OpenGL. In the main window that would
    // switch the whole window to OpenGL composition, which cannot flush the
    // video host's native windows; so the web view lives in a window of its
    // own that is embedded as a native child of this view.
    QWidget *m_browserWindow = nullptr;
    QWebEngineView *m_browser = nullptr;
    QLabel *m_notice = nullptr;
    QUrl m_pageUrl; // of the page last opened
    std::string m_workFolder;
    int m_mapWidth = 0;
    int m_mapHeight = 0;
    int m_lastSecond = 0;
    double m_markerLat = 0.0; // the last marker placed
    double m_markerLng = 0.0;
    std::optional<telemetry::MapProvider> m_provider;
    trivex::SpeedUnit m_speedUnit = trivex::SpeedUnit::Kph;
};
