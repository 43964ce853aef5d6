// The files the map page works from, all in the map view's work folder:
// the three map pages, the marker file the page polls every second and the
// route file it draws once per page load (the tile page draws the same route
// from its speed route file, coloured by speed).
//
// Every "\n" of the formats is stored as CR LF, and every write replaces the
// whole file atomically (a temporary file in the same folder renamed over the
// old one, never following a link), so the polling page never reads a
// half-written file. The files are private to the user (mode 0600): the
// Google page carries the map key.
#pragma once

#include "telemetry/Readouts.h"
#include "telemetry/TextColumn.h"

#include <string>
#include <string_view>

namespace telemetry {

inline constexpr const char *kGooglePageName = "GM_tmp1";
inline constexpr const char *kBaiduPageName = "BM_tmp1";
inline constexpr const char *kOsmPageName = "OM_tmp1";
inline constexpr const char *kMarkerFileName = "data.xml";
inline constexpr const char *kRouteFileName = "data_path.xml";
inline constexpr const char *kSpeedRouteFileName = "route_speed.json";
// Where the pages load jQuery from, relative to the page: the map view serves
// the copy installed with the program there.
inline constexpr const char *kJqueryPath = "lib/jquery.min.js";
// The same for Leaflet (its script, style sheet and the style sheet's images
// under "lib/leaflet/images/").
inline constexpr const char *kLeafletScriptPath = "lib/leaflet/leaflet.js";
inline constexpr const char *kLeafletStylePath = "lib/leaflet/leaflet.css";

// The public OpenStreetMap tile server, the default of the tile map.
inline constexpr const char *kDefaultTileUrl = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr int kDefaultTileMaxZoom = 19;
inline constexpr const char *kDefaultTileAttribution = "\xC2\xA9 OpenStreetMap contributors";

// Map service keys, the hosts the pages load their scripts from, and the home
// pages probed before a page is opened. Loader paths and query parameters are
// fixed in the pages. The keys are secrets of the installation: never log them.
struct MapSettings
{
    std::string googleKey; // 39 characters, "key" of the Google loader
    std::string baiduKey;  // 24 characters, "ak" of the Baidu loader
    std::string googleApiHost = "maps.googleapis.com";
    std::string baiduApiHost = "api.map.baidu.com";
    std::string googleHomeUrl = "http://www.google.com/";
    std::string baiduHomeUrl = "http://www.baidu.com/";
    // "google", "baidu" or "osm"; anything else counts as not set.
    std::string provider;
    // The tile map: a "http(s)://" URL template with {z}, {x} and {y} (and
    // optionally {s}), its maximum zoom, and the attribution shown on the map
    // (plain text). Unusable values fall back to the defaults when used.
    std::string tileUrl = kDefaultTileUrl;
    int tileMaxZoom = kDefaultTileMaxZoom;
    std::string tileAttribution = kDefaultTileAttribution;
};

// The providers as the main window numbers them.
enum class MapProvider {
    Google = 1,
    Baidu = 2,
    Osm = 3,
};

// The provider setting; when it is not set, the tile map unless a Google key
// is configured.
MapProvider ChooseMapProvider(const MapSettings &settings);

// The tile URL template the tile page uses: the setting when usable, else
// the default.
std::string UsableTileUrl(const MapSettings &settings);

// Where the map settings live in the settings store (current user), and the
// names of its string values.
inline constexpr const char *kMapSettingsKey = "SOFTWARE\\TrivexApp\\Maps";
inline constexpr const char *kGoogleKeyValue = "GoogleMapKey";
inline constexpr const char *kBaiduKeyValue = "BaiduMapKey";
inline constexpr const char *kGoogleApiHostValue = "GoogleMapApiHost";
inline constexpr const char *kBaiduApiHostValue = "BaiduMapApiHost";
inline constexpr const char *kGoogleHomeUrlValue = "GoogleHomeUrl";
inline constexpr const char *kBaiduHomeUrlValue = "BaiduHomeUrl";
inline constexpr const char *kMapProviderValue = "MapProvider"; // google | baidu | osm
inline constexpr const char *kTileUrlValue = "TileUrl";
inline constexpr const char *kTileMaxZoomValue = "TileMaxZoom"; // decimal, 1..22
inline constexpr const char *kTileAttributionValue = "TileAttribution";

// The installation's map settings from the settings store; the defaults above
// for anything not configured (no keys are built in).
MapSettings LoadMapSettings();

enum class MarkerForm {
    Start,  // written at a provider start: `info = "%d"`
    Update, // written at a position update: `info ="%d"`
};

// File contents with "\n" line ends (converted to CR LF when written).
std::string MarkerFileText(double lat, double lng, int info, MarkerForm form);
// One marker per route entry with fix "1" and non-zero coordinates, in column
// order, or the single fallback marker at "0.0", "0.0".
std::string RouteFileText(const TextColumn &fix, const TextColumn &lat, const TextColumn &lng);
// The route file's positions as JSON for the tile page, each with its speed
// band in km/h and in mph (SpeedBands.h):
// {"points":[[lat,lng,bandKmh,bandMph],...]}; no points when the route has none.
std::string SpeedRouteText(const TextColumn &fix, const TextColumn &lat, const TextColumn &lng,
                           const TextColumn &speedKmh);
std::string GooglePageText(const MapSettings &settings);
std::string BaiduPageText(const MapSettings &settings, int widthPx, int heightPx);
// The tile map page (Leaflet). Route and marker are drawn with or without
// tiles; while tiles fail to load the page says so on the map. The page finds
// that out itself, so nothing is probed before it opens. The route is
// coloured by speed with a legend in `unit`; the page's setSpeedUnit("kmh" |
// "mph") switches both without a reload.
std::string OsmPageText(const MapSettings &settings, trivex::SpeedUnit unit = trivex::SpeedUnit::Kph);

// Replaces `path` with `text` ("\n" stored as CR LF), mode 0600, through a
// temporary file in the same folder. False, with the old file untouched, on failure.
bool WriteTextFileAtomic(const std::string &path, std::string_view text);

// The writers of the files into `folder`; false when the write failed
// or `folder` is empty (callers may ignore it: the page keeps the previous file).
bool WriteMarkerFile(const std::string &folder, double lat, double lng, int info, MarkerForm form);
bool WriteRouteFile(const std::string &folder, const TextColumn &fix, const TextColumn &lat,
                    const TextColumn &lng);
bool WriteSpeedRouteFile(const std::string &folder, const TextColumn &fix, const TextColumn &lat,
                         const TextColumn &lng, const TextColumn &speedKmh);
bool WriteGooglePage(const std::string &folder, const MapSettings &settings);
bool WriteBaiduPage(const std::string &folder, const MapSettings &settings, int widthPx, int heightPx);
bool WriteOsmPage(const std::string &folder, const MapSettings &settings,
                  trivex::SpeedUnit unit = trivex::SpeedUnit::Kph);

} // namespace telemetry
