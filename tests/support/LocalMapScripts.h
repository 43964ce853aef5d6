// Local stand-ins of the map scripts for windowed tests: an interceptor
// redirects the map API loaders (and a remote jQuery) to a scheme of ours that
// serves a small stand-in of each map API and the system's jQuery; every other remote
// request is blocked, so no test touches the network. The Google stand-in
// also draws the route and the marker on a canvas, for screenshots.
// The stand-ins record what the page did in window.__route, __marker, __pan
// and __keys.
#pragma once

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

} // namespace testsupport
