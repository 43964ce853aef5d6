// The map pages' own URL scheme. The pages are served as
// "trivex-map://<site>/<name>" instead of from their files, so they have no
// file access and need no local-content rights: the handler answers only the
// names it serves (the three pages, their data files, and the script
// libraries installed with the program under "lib/"), and refuses the rest.
//
// Threads: all of it on the user-interface thread (the web engine calls the
// handler there). RegisterMapScheme() must run before QApplication exists.
#pragma once

#include <QUrl>

#include <functional>
#include <string>

namespace mapview {

inline constexpr const char *kMapScheme = "trivex-map";

// Registers the scheme with the web engine. Call once, before QApplication
// is constructed.
void RegisterMapScheme();

// A script library installed with the program (a Debian package), served to
// the pages as "lib/<name>". Add a line to kLibraryFiles (MapScheme.cpp) to
// serve another.
struct LibraryFile
{
    const char *name;        // under "lib/"
    const char *installPath; // where the package installs it
    const char *contentType;
};

// "trivex-viewer/<version>", added to the web engine's User-Agent of the
// profile the map pages use.
const char *UserAgentProduct();

// The library served as "lib/<name>", or null.
const LibraryFile *FindLibraryFile(const std::string &name);

// One work folder served under a host of its own, for as long as the object
// lives. The handler is installed on the default profile on first use.
class MapSite
{
public:
    MapSite();
    ~MapSite();
    MapSite(const MapSite &) = delete;
    MapSite &operator=(const MapSite &) = delete;

    // Empty serves nothing.
    void SetFolder(const std::string &folder);
    // Called with a point the user clicked on the route: the page asks for
    // "route-click?lat=..&lng=.." (finite degrees in range, else refused).
    void SetRouteClickHandler(std::function<void(double lat, double lng)> handler);
    // "trivex-map://<host>/<name>".
    QUrl Url(const char *name) const;

private:
    QString m_host;
};

} // namespace mapview
