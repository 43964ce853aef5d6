#include "LocalMapScripts.h"

#include "telemetry/view/MapScheme.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace testsupport {
namespace {

const QByteArray kScheme = "trivextest";

// A minimal google.maps for the Google map page. Map adds a canvas that fills the element,
// Polyline.setMap stores the route and Marker.setPosition moves the dot, and both redraw. __draw
// fits the route's bounding box into the canvas with a 20-pixel margin and north up. For a route
// spanning 0.01° of longitude and 0.005° of latitude on a 440 × 300 canvas, the scale is
// min(400/0.01, 260/0.005) = 40000 pixels per degree.
const char *const kGoogleStandIn = R"JS(
window.__keys = 0;
document.addEventListener('keydown', function () { window.__keys++; }, true);
function __draw() {
  var c = window.__canvas;
  if (!c) return;
  var g = c.getContext('2d');
  g.fillStyle = '#1f2a36';
  g.fillRect(0, 0, c.width, c.height);
  var pts = window.__route || [];
  if (!pts.length) return;
  var la0 = Infinity, la1 = -Infinity, ln0 = Infinity, ln1 = -Infinity;
  pts.forEach(function (p) {
    la0 = Math.min(la0, p[0]); la1 = Math.max(la1, p[0]);
    ln0 = Math.min(ln0, p[1]); ln1 = Math.max(ln1, p[1]);
  });
  var s = Math.min((c.width - 40) / Math.max(ln1 - ln0, 1e-9), (c.height - 40) / Math.max(la1 - la0, 1e-9));
  function xy(p) { return [20 + (p[1] - ln0) * s, c.height - 20 - (p[0] - la0) * s]; }
  g.strokeStyle = '#38bdf8';
  g.lineWidth = 4;
  g.beginPath();
  pts.forEach(function (p, i) { var q = xy(p); if (i) g.lineTo(q[0], q[1]); else g.moveTo(q[0], q[1]); });
  g.stroke();
  if (window.__marker) {
    var m = xy(window.__marker);
    g.fillStyle = '#e0453a';
    g.beginPath();
    g.arc(m[0], m[1], 7, 0, 2 * Math.PI);
    g.fill();
  }
}
var google = { maps: {
  LatLng: function (lat, lng) { this.lat = function () { return lat; }; this.lng = function () { return lng; }; },
  Map: function (el, opts) {
    document.body.style.overflow = 'hidden';
    var c = document.createElement('canvas');
    c.width = el.clientWidth || window.innerWidth;
    c.height = el.clientHeight || window.innerHeight;
    el.appendChild(c);
    window.__canvas = c;
    this.panTo = function (p) { window.__pan = [p.lat(), p.lng()]; };
  },
  MapTypeId: { ROADMAP: 'roadmap' },
  Polyline: function (o) {
    this.setMap = function (m) {
      window.__route = o.path.map(function (p) { return [p.lat(), p.lng()]; });
      __draw();
    };
  },
  Marker: function (o) {
    window.__marker = [o.position.lat(), o.position.lng()];
    this.setPosition = function (p) { window.__marker = [p.lat(), p.lng()]; __draw(); };
  },
  event: { clearInstanceListeners: function () {} }
} };
)JS";

// A minimal BMap with no drawing: it only records the pan, the route from addOverlay and the
// marker. BMap.Point takes longitude before latitude.
const char *const kBaiduStandIn = R"JS(
window.__keys = 0;
document.addEventListener('keydown', function () { window.__keys++; }, true);
var BMap = {
  Point: function (lng, lat) { this.lng = lng; this.lat = lat; },
  Map: function (id) {
    this.panTo = function (p) { window.__pan = [p.lat, p.lng]; };
    this.addOverlay = function (o) { if (o.route) window.__route = o.route(); };
    this.centerAndZoom = function () {};
    this.addControl = function () {};
  },
  Polyline: function (points) {
    var path = points;
    this.setPath = function (p) { path = p; };
    this.route = function () { return path.map(function (p) { return [p.lat, p.lng]; }); };
  },
  Marker: function (p) {
    window.__marker = [p.lat, p.lng];
    this.setPosition = function (q) { window.__marker = [q.lat, q.lng]; };
  },
  NavigationControl: function () {}
};
)JS";

// Incremented by requestStarted for each tile request on the engine's thread that calls the
// handler.
int g_tilesServed = 0;

// A tile that shows its own address, in one of two shades.
QByteArray TilePng(const QString &path)
{
    // The shade comes from the parity of the path's hash, so a tile keeps its colour between runs
    // of the same build and neighbours often differ.
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(qHash(path) % 2 ? QColor(0xd9, 0xe8, 0xc8) : QColor(0xe8, 0xe0, 0xd0));
    QPainter p(&image);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(0, 0, 255, 255);
    p.drawText(image.rect(), Qt::AlignCenter, path);
    p.end();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

} // namespace

QString TileUrlTemplate(quint16 port)
{
    // The loopback host and the "/tiles/" prefix are what interceptRequest matches; the port is
    // not checked there.
    return QStringLiteral("https://127.0.0.1:%1/tiles/{z}/{x}/{y}.png").arg(port);
}

int TilesServed()
{
    return g_tilesServed;
}

void RegisterLocalMapScheme()
{
    mapview::RegisterMapScheme();
    QWebEngineUrlScheme scheme(kScheme);
    // Host syntax makes the part after "://" a URL host, which requestStarted switches on.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void LocalMapScripts::requestStarted(QWebEngineUrlRequestJob *job)
{
    QByteArray body;
    const QString host = job->requestUrl().host();
    if (host == QLatin1String("tiles")) {
        ++g_tilesServed;
        // Parenting the buffer to the job frees it together with the job.
        auto *buffer = new QBuffer(job);
        buffer->setData(TilePng(job->requestUrl().path()));
        job->reply("image/png", buffer);
        return;
    }
    if (host == QLatin1String("google"))
        body = kGoogleStandIn;
    else if (host == QLatin1String("baidu"))
        body = kBaiduStandIn;
    else if (host == QLatin1String("jquery")) {
        // An empty or missing system copy leaves the body empty, so the request fails below
        // instead of being answered with nothing.
        QFile f(QStringLiteral("/usr/share/javascript/jquery/jquery.min.js"));
        if (f.open(QIODevice::ReadOnly))
            body = f.readAll();
    }
    if (body.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *buffer = new QBuffer(job);
    buffer->setData(body);
    job->reply("text/javascript", buffer);
}

void MapScriptRedirector::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    const QString host = url.host();
    const char *to = nullptr;
    if (host == QLatin1String("maps.googleapis.com") && url.path() == QLatin1String("/maps/api/js"))
        to = "google";
    else if (host == QLatin1String("api.map.baidu.com") && url.path() == QLatin1String("/api"))
        to = "baidu";
    else if (host == QLatin1String("code.jquery.com"))
        to = "jquery";
    if (host == QLatin1String("127.0.0.1") && url.path().startsWith(QLatin1String("/tiles/")))
        info.redirect(QUrl(QString::fromLatin1(kScheme) + QStringLiteral("://tiles") + url.path().mid(6)));
    else if (to)
        info.redirect(QUrl(QString::fromLatin1(kScheme) + QStringLiteral("://") + QLatin1String(to) + "/"));
    else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        info.block(true); // never the network
}

void InstallLocalMapScripts()
{
    // Function-local statics live until the process exits, as the profile holds only raw pointers
    // to them. A second call installs the same objects again.
    static MapScriptRedirector redirector;
    static LocalMapScripts scripts;
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&redirector);
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kScheme, &scripts);
}

} // namespace testsupport
