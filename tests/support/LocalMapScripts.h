// Local stand-ins of the map scripts for windowed tests: an interceptor
// redirects the map API loaders (and a remote jQuery) to a scheme of ours that
// serves a small stand-in of each map API and the system's jQuery; every other remote
// request is blocked, so no test touches the network. The Google stand-in
// also draws the route and the marker on a canvas, for screenshots.
// The stand-ins record what the page did in window.__route, __marker, __pan
// and __keys.
// Map tiles: requests for "http(s)://127.0.0.1:PORT/tiles/Z/X/Y.png" (see
// TileUrlTemplate) are answered with generated 256 x 256 PNGs.
#pragma once

#include <QString>

#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

namespace testsupport {

// Call before constructing QApplication (registers the map view's own scheme too).
void RegisterLocalMapScheme();

class LocalMapScripts : public QWebEngineUrlSchemeHandler
{
public:
    void requestStarted(QWebEngineUrlRequestJob *job) override;
};

class MapScriptRedirector : public QWebEngineUrlRequestInterceptor
{
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};

// Serves the stand-ins to the default profile (objects live for the process).
void InstallLocalMapScripts();

// A tile URL template for the map settings whose tiles the stand-ins serve;
// `port` is also what the map view probes.
QString TileUrlTemplate(quint16 port);
// Tiles served so far.
int TilesServed();

} // namespace testsupport
