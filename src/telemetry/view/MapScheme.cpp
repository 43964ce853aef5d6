#include "telemetry/view/MapScheme.h"

#include "platform/Settings.h"
#include "telemetry/MapFiles.h"

#include <QBuffer>
#include <QHash>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <cmath>
#include <cstring>

namespace mapview {
namespace {

const LibraryFile kLibraryFiles[] = {
    {"jquery.min.js", "/usr/share/javascript/jquery/jquery.min.js", "text/javascript"},
    {"leaflet/leaflet.js", "/usr/share/javascript/leaflet/leaflet.min.js", "text/javascript"},
    {"leaflet/leaflet.css", "/usr/share/javascript/leaflet/leaflet.css", "text/css"},
    // The images leaflet.css names, and the default marker's.
    {"leaflet/images/layers.png", "/usr/share/javascript/leaflet/images/layers.png", "image/png"},
    {"leaflet/images/layers-2x.png", "/usr/share/javascript/leaflet/images/layers-2x.png", "image/png"},
    {"leaflet/images/marker-icon.png", "/usr/share/javascript/leaflet/images/marker-icon.png", "image/png"},
    {"leaflet/images/marker-icon-2x.png", "/usr/share/javascript/leaflet/images/marker-icon-2x.png",
     "image/png"},
    {"leaflet/images/marker-shadow.png", "/usr/share/javascript/leaflet/images/marker-shadow.png",
     "image/png"},
};

struct PageFile
{
    const char *name;
    const char *contentType;
};

// Named without extension as the pages always were: served as HTML here.
const PageFile kPageFiles[] = {
    {telemetry::kGooglePageName, "text/html"}, {telemetry::kBaiduPageName, "text/html"},
    {telemetry::kOsmPageName, "text/html"},    {telemetry::kMarkerFileName, "text/xml"},
    {telemetry::kRouteFileName, "text/xml"},   {telemetry::kSpeedRouteFileName, "application/json"},
};

// Host of each live MapSite -> its work folder.
QHash<QString, std::string> &Sites()
{
    static QHash<QString, std::string> sites;
    return sites;
}

QHash<QString, std::function<void(double, double)>> &RouteClickHandlers()
{
    static QHash<QString, std::function<void(double, double)>> handlers;
    return handlers;
}

// "lat" and "lng" of a route click, when both are degrees in range.
bool RouteClickPoint(const QUrl &url, double *lat, double *lng)
{
    const QUrlQuery q(url);
    bool okLat = false, okLng = false;
    *lat = q.queryItemValue(QStringLiteral("lat")).toDouble(&okLat);
    *lng = q.queryItemValue(QStringLiteral("lng")).toDouble(&okLng);
    return okLat && okLng && std::isfinite(*lat) && std::isfinite(*lng) && std::abs(*lat) <= 90 &&
           std::abs(*lng) <= 180;
}

class Handler : public QWebEngineUrlSchemeHandler
{
public:
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QByteArray body = Answer(job);
        if (m_contentType.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(body);
        job->reply(m_contentType, buffer);
    }

private:
    // The body for the request, with m_contentType set; m_contentType empty
    // when the request is refused.
    QByteArray Answer(QWebEngineUrlRequestJob *job)
    {
        m_contentType.clear();
        if (job->requestMethod() != "GET")
            return {};
        const QUrl url = job->requestUrl();
        const auto site = Sites().constFind(url.host());
        if (site == Sites().constEnd() || site->empty())
            return {};
        const std::string path = url.path(QUrl::FullyDecoded).toStdString();
        if (path == "/route-click") {
            double lat = 0, lng = 0;
            const auto handler = RouteClickHandlers().constFind(url.host());
            if (handler == RouteClickHandlers().constEnd() || !RouteClickPoint(url, &lat, &lng))
                return {};
            // After the answer: the handler may seek, which may reload the page.
            QTimer::singleShot(0, [fn = *handler, lat, lng] { fn(lat, lng); });
            m_contentType = "text/plain";
            return QByteArrayLiteral("ok");
        }
        if (path.rfind("/lib/", 0) == 0) {
            const LibraryFile *lib = FindLibraryFile(path.substr(5));
            if (!lib)
                return {};
            return Read(lib->installPath, lib->contentType);
        }
        for (const PageFile &file : kPageFiles)
            if (path == std::string("/") + file.name)
                return Read(*site + "/" + file.name, file.contentType);
        return {};
    }

    QByteArray Read(const std::string &path, const char *contentType)
    {
        const std::optional<std::string> bytes = platform::ReadWholeFile(path);
        if (!bytes)
            return {};
        m_contentType = contentType;
        return QByteArray(bytes->data(), qsizetype(bytes->size()));
    }

    QByteArray m_contentType;
};

void InstallHandler()
{
    static Handler *handler = nullptr;
    if (handler)
        return;
    // Lives as long as the process, as the default profile does.
    handler = new Handler;
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    profile->installUrlSchemeHandler(kMapScheme, handler);
    // Tile servers ask to be told which program fetches their tiles; the
    // engine's own words stay in front for the map services that read them.
    profile->setHttpUserAgent(profile->httpUserAgent() + QStringLiteral(" ") +
                              QLatin1String(UserAgentProduct()));
}

} // namespace

void RegisterMapScheme()
{
    QWebEngineUrlScheme scheme(kMapScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure so that the pages may load their https map scripts; neither
    // local (that would bring file access back) nor open to other origins.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

const char *UserAgentProduct()
{
    return "trivex-viewer/" TRIVEX_VERSION;
}

const LibraryFile *FindLibraryFile(const std::string &name)
{
    for (const LibraryFile &lib : kLibraryFiles)
        if (name == lib.name)
            return &lib;
    return nullptr;
}

MapSite::MapSite()
{
    static int next = 0;
    InstallHandler();
    m_host = QStringLiteral("page%1").arg(++next);
    Sites().insert(m_host, std::string());
}

MapSite::~MapSite()
{
    Sites().remove(m_host);
    RouteClickHandlers().remove(m_host);
}

void MapSite::SetRouteClickHandler(std::function<void(double lat, double lng)> handler)
{
    if (handler)
        RouteClickHandlers().insert(m_host, std::move(handler));
    else
        RouteClickHandlers().remove(m_host);
}

void MapSite::SetFolder(const std::string &folder)
{
    Sites().insert(m_host, folder);
}

QUrl MapSite::Url(const char *name) const
{
    return QUrl(QString::fromLatin1(kMapScheme) + QStringLiteral("://") + m_host + QLatin1Char('/') +
                QLatin1String(name));
}

} // namespace mapview
