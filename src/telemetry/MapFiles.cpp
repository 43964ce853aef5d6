/*
 * Builds the texts the map view loads and writes them into a folder: a one-marker file for the
 * car, the route as XML markers, the route with speed bands as JSON, and a Google, Baidu or
 * Leaflet tile page. The builders are plain functions of their arguments; each Write function
 * pairs one builder with a fixed file name in the folder and writes through WriteTextFileAtomic,
 * which turns line ends into CRLF and writes with mode 0600. Configured values are screened before
 * they reach a page: hosts fall back to a default, keys are percent-encoded, JavaScript strings
 * are escaped and tile URLs must pass a template check. The pages poll "data.xml" every second for
 * the car and load the route file once.
 */
#include "telemetry/MapFiles.h"

#include "platform/SafeFile.h"
#include "telemetry/SpeedBands.h"
#include "telemetry/TextConv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace telemetry {

namespace {

// Shared by the marker file and the route file; the pages read only the "marker" elements and
// their lat and lng attributes.
const char *const kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<markers>\n";
const char *const kXmlTail = "</markers>\n";

// Keys go into a URL query: pass unreserved characters, percent-encode the rest.
std::string QueryValue(std::string_view value)
{
    // Upper-case hex indexed by the high and low nibble: "a b/c" becomes "a%20b%2Fc" (space 0x20,
    // slash 0x2F).
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A host (with an optional port) as configured, or the default when it holds
// anything that could leave the URL.
std::string Host(const std::string &configured, const char *fallback)
{
    // One bad character rejects the whole value rather than dropping it: "host/x" falls back,
    // because '/' is not in the set; "[::1]:8080" passes.
    if (configured.empty())
        return fallback;
    for (char c : configured) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok)
            return fallback;
    }
    return configured;
}

// jQuery comes with the program (served beside the page), never from a remote "latest".
std::string JqueryScript()
{
    // A relative path, so the script loads from the folder the page is served from.
    return std::string("<script type=\"text/javascript\" src=\"") + kJqueryPath + "\"></script>\n";
}

// A JavaScript string literal of `text` that is safe inside a <script>
// element: quotes, backslash, "<", ">", "&" and control characters escaped;
// other UTF-8 passes as it is.
std::string JsString(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// Only the text is lower-cased, so the prefix must be passed in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The tile URL split into its lower-case scheme prefix ("https://") and the
// rest, or an empty prefix when it is no usable template: http or https, a
// host, {z}, {x} and {y}, and nothing that would need quoting.
std::pair<std::string, std::string> SplitTileUrl(const std::string &url)
{
    std::string prefix;
    if (StartsWithNoCase(url, "https://"))
        prefix = "https://";
    else if (StartsWithNoCase(url, "http://"))
        prefix = "http://";
    else
        return {};
    const std::string rest = url.substr(prefix.size());
    const std::size_t hostEnd = rest.find('/');
    if (rest.empty() || hostEnd == 0)
        return {};
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        // These are rejected anywhere in the rest, path included, because the value is printed
        // into a page.
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' || c == '`')
            return {};
        // Braces count as host characters, so a templated subdomain such as "{s}.tiles" passes.
        const bool hostChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '{' ||
                              c == '}';
        if (i < hostEnd && !hostChar)
            return {};
    }
    // All three placeholders are required; other placeholders are allowed but not needed.
    for (const char *field : {"{z}", "{x}", "{y}"})
        if (rest.find(field) == std::string::npos)
            return {};
    return {prefix, rest};
}

// True for texts that "%0.6lf" prints with at most 15 significant digits,
// e.g. "-35.241667": such a text is exactly what parsing and printing it gives.
bool IsFixed6Form(std::string_view e)
{
    // Accepted: an optional '-', 1 to 9 integer digits with no leading zero unless it is the only
    // one, then '.', then exactly six digits. "-35.241667" passes; "035.100000", "1.5" and "1e5"
    // fail and are reformatted through Atof.
    std::size_t i = e.size() > 0 && e[0] == '-' ? 1 : 0;
    const std::size_t first = i;
    while (i < e.size() && e[i] >= '0' && e[i] <= '9')
        ++i;
    const std::size_t digits = i - first;
    if (digits == 0 || digits > 9 || (digits > 1 && e[first] == '0'))
        return false;
    if (i >= e.size() || e[i] != '.' || e.size() - i != 7)
        return false;
    for (++i; i < e.size(); ++i)
        if (e[i] < '0' || e[i] > '9')
            return false;
    return true;
}

// "%0.6lf" of atof(entry), or "" when that value is 0. Entries the reader
// wrote are already in that form and are taken as they are.
std::string Canonical6(std::string_view entry)
{
    // An all-zero form such as "0.000000" or "-0.000000" has no digit from 1 to 9 and gives "",
    // the same result as a 0 value below.
    if (IsFixed6Form(entry))
        return entry.find_first_of("123456789") == std::string_view::npos ? std::string()
                                                                          : std::string(entry);
    const double v = Atof(entry);
    // A value of 0, as the "0" padding parses, gives "", which the route builders treat as no
    // position.
    return v == 0.0 ? std::string() : FormatFixed6(v);
}

// Empty for an empty folder: that would put the file at the root.
std::string Join(const std::string &folder, const char *name)
{
    // A folder ending in '/' is not given a second slash: "w/" and "w" both give "w/name".
    if (folder.empty())
        return {};
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

std::string MarkerFileText(double lat, double lng, int info, MarkerForm form)
{
    std::string text = kXmlHead;
    // The two marker forms differ only in the space before the info value's opening quote; the "
    // lng =" and " info =" spacing is part of the file's fixed form.
    text += "  <marker lat=\"" + FormatFixed6(lat) + "\" lng =\"" + FormatFixed6(lng) + "\" info =";
    text += form == MarkerForm::Start ? " \"" : "\"";
    text += FormatInt(info) + "\" />\n";
    text += kXmlTail;
    return text;
}

std::string RouteFileText(const TextColumn &fix, const TextColumn &lat, const TextColumn &lng)
{
    std::string text = kXmlHead;
    // About 48 bytes per marker line, with the count capped at 1<<20 entries so a very long column
    // cannot make a huge reservation up front.
    text.reserve(64 + static_cast<std::size_t>(std::min<std::int64_t>(fix.Size(), 1 << 20)) * 48);
    bool any = false;
    // Padding entries are "0" and never qualify, so only appended entries are looked at.
    fix.ForEachAppended([&](std::int64_t i, std::string_view f) {
        // Only a fix that parses to exactly 1 counts; an entry whose latitude or longitude is 0 is
        // skipped as well.
        if (Atoi(f) != 1)
            return;
        const std::string la = Canonical6(lat.At(i));
        const std::string lo = Canonical6(lng.At(i));
        if (la.empty() || lo.empty())
            return;
        text += "  <marker lat=\"";
        text += la;
        text += "\" lng =\"";
        text += lo;
        text += "\" />\n";
        any = true;
    });
    // The file always holds at least one marker, so the page's parser finds an element even for a
    // route with no fix.
    if (!any)
        text += "  <marker lat=\"0.0\" lng =\"0.0\" />\n";
    text += kXmlTail;
    return text;
}

std::string SpeedRouteText(const TextColumn &fix, const TextColumn &lat, const TextColumn &lng,
                           const TextColumn &speedKmh)
{
    // The separator is "\n" for the first point and ",\n" after it, so there is no trailing comma;
    // an empty route gives {"points":[\n]}.
    std::string text = "{\"points\":[";
    const char *separator = "\n";
    // The same positions as RouteFileText's, less those the page could not
    // parse (one would void the whole file).
    fix.ForEachAppended([&](std::int64_t i, std::string_view f) {
        if (Atoi(f) != 1)
            return;
        const std::string la = Canonical6(lat.At(i));
        const std::string lo = Canonical6(lng.At(i));
        // A non-finite value would make the whole JSON file unparsable, so such a point is left
        // out rather than written.
        if (la.empty() || lo.empty() || !std::isfinite(Atof(la)) || !std::isfinite(Atof(lo)))
            return;
        // Each point is [lat, lng, band in km/h, band in mph], so the page can switch units
        // without reloading the file.
        const double kmh = Atof(speedKmh.At(i));
        text += separator;
        text += "[" + la + "," + lo + "," + FormatInt(SpeedBandOf(kmh, trivex::SpeedUnit::Kph)) + "," +
                FormatInt(SpeedBandOf(kmh, trivex::SpeedUnit::Mph)) + "]";
        separator = ",\n";
    });
    text += "\n]}\n";
    return text;
}

std::string GooglePageText(const MapSettings &s)
{
    // Fixed CSS and script; only the API host and key below come from the settings.
    std::string text = R"PAGE(<!DOCTYPE html>
<html>
<head>
<meta name="viewport" content="initial-scale=1.0, user-scalable=no" />
<meta charset="utf-8" http-equiv="X-UA-Compatible" content="IE=edge" />
<style type="text/css">
  html { height: 100% }
  body { height: 100%; margin: 0px; padding: 0px }
  #mymap { height: 100% }
</style>
)PAGE";
    // The host is screened and the key percent-encoded, so neither can end the src attribute or
    // add query parameters.
    text += "<script type=\"text/javascript\" src=\"https://" + Host(s.googleApiHost, "maps.googleapis.com") +
            "/maps/api/js?v=3.31&key=" + QueryValue(s.googleKey) + "&sensor=false\"></script>\n";
    text += JqueryScript();
    text += R"PAGE(<script type="text/javascript">
var map;
var CarMarker;
var vPreLat = 0;
var vPreLng = 0;

function CurrentCarPositioon() {
  $.ajax({
    type: "GET",
    url: "data.xml",
    dataType: "xml",
    success: function (xml) {
      var marker = $(xml).find("marker").first();
      var lat = marker.attr("lat");
      var lng = marker.attr("lng");
      if (lat != vPreLat || lng != vPreLng) {
        var pos = new google.maps.LatLng(parseFloat(lat), parseFloat(lng));
        map.panTo(pos);
        CarMarker.setPosition(pos);
        vPreLat = lat;
        vPreLng = lng;
        google.maps.event.clearInstanceListeners(window);
        google.maps.event.clearInstanceListeners(document);
        google.maps.event.clearInstanceListeners(document.getElementById("mymap"));
      }
    },
    error: function () {}
  });
  setTimeout(CurrentCarPositioon, 1000);
}

function initialize() {
  map = new google.maps.Map(document.getElementById("mymap"), {
    zoom: 17,
    center: new google.maps.LatLng(0, 0),
    mapTypeId: google.maps.MapTypeId.ROADMAP,
    disableDefaultUI: true,
    zoomControl: true,
    mapTypeControl: true,
    streetViewControl: true
  });
  $.ajax({
    type: "GET",
    url: "data_path.xml",
    dataType: "xml",
    success: function (xml) {
      var path = [];
      $(xml).find("marker").each(function () {
        path.push(new google.maps.LatLng(parseFloat($(this).attr("lat")), parseFloat($(this).attr("lng"))));
      });
      var route = new google.maps.Polyline({
        path: path,
        strokeColor: "#0033FF",
        strokeOpacity: 1.0,
        strokeWeight: 3
      });
      route.setMap(map);
    }
  });
  CarMarker = new google.maps.Marker({ position: new google.maps.LatLng(0, 0), map: map });
  CurrentCarPositioon();
}
</script>
</head>
<body onload="initialize()">
<div id="mymap"></div>
</body>
</html>
)PAGE";
    return text;
}

std::string BaiduPageText(const MapSettings &s, int widthPx, int heightPx)
{
    std::string text =
        R"PAGE(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:v="urn:schemas-microsoft-com:vml">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
)PAGE";
    // The same screening as the Google page, with Baidu's default host and key parameter.
    text += "<script type=\"text/javascript\" src=\"https://" + Host(s.baiduApiHost, "api.map.baidu.com") +
            "/api?v=1.5&ak=" + QueryValue(s.baiduKey) + "\"></script>\n";
    text += JqueryScript();
    text += R"PAGE(<script type="text/javascript">
var Map;
var CarMarker;
var vPreLat = 0;
var vPreLng = 0;

function CurrentCarPositioon() {
  $.ajax({
    type: "GET",
    url: "data.xml",
    dataType: "xml",
    success: function (xml) {
      // The car marker appears once the route has loaded; until then keep polling.
      if (!CarMarker)
        return;
      var marker = $(xml).find("marker").first();
      var lat = marker.attr("lat");
      var lng = marker.attr("lng");
      if (lat != vPreLat || lng != vPreLng) {
        var pos = new BMap.Point(parseFloat(lng), parseFloat(lat));
        Map.panTo(pos);
        CarMarker.setPosition(pos);
        vPreLat = lat;
        vPreLng = lng;
      }
    },
    error: function () {}
  });
  setTimeout(CurrentCarPositioon, 1000);
}

function initialize() {
  Map = new BMap.Map("mymap");
  $.ajax({
    type: "GET",
    url: "data_path.xml",
    dataType: "xml",
    success: function (xml) {
      var points = [];
      $(xml).find("marker").each(function () {
        points.push(new BMap.Point(parseFloat($(this).attr("lng")), parseFloat($(this).attr("lat"))));
      });
      var route = new BMap.Polyline([]);
      route.setPath(points);
      Map.addOverlay(route);
      Map.centerAndZoom(points[0], 15);
      Map.addOverlay(route);
      Map.addControl(new BMap.NavigationControl());
      CarMarker = new BMap.Marker(points[0]);
      Map.addOverlay(CarMarker);
    }
  });
  CurrentCarPositioon();
}
</script>
</head>
<body onload="initialize()" scroll = "no" onContextMenu="return false" topmargin="0" leftmargin="0">)PAGE";
    // Only the caller's integer sizes are printed into the style.
    text += "\n\t<div id=\"mymap\" style=\"width: " + FormatInt(widthPx) +
            "px; height: " + FormatInt(heightPx) + "px\"></div> ";
    text += "\n</body>\n</html>\n";
    return text;
}

// ASCII case is folded, so "OSM" and "Osm" both match. Any other name, empty included, gives Osm
// when there is no Google key and Google when there is one.
MapProvider ChooseMapProvider(const MapSettings &s)
{
    std::string name;
    for (char c : s.provider)
        name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (name == "google")
        return MapProvider::Google;
    if (name == "baidu")
        return MapProvider::Baidu;
    if (name == "osm")
        return MapProvider::Osm;
    // A fresh installation has no key, and the Google page without one shows
    // only the service's error.
    return s.googleKey.empty() ? MapProvider::Osm : MapProvider::Google;
}

std::string UsableTileUrl(const MapSettings &s)
{
    // A template that fails SplitTileUrl is replaced as a whole by kDefaultTileUrl, never partly
    // used.
    const auto [prefix, rest] = SplitTileUrl(s.tileUrl);
    return prefix.empty() ? std::string(kDefaultTileUrl) : prefix + rest;
}

std::string OsmPageText(const MapSettings &s, trivex::SpeedUnit unit)
{
    // A zoom outside 1 to 22, such as 0 or 25, falls back to kDefaultTileMaxZoom.
    const int maxZoom = s.tileMaxZoom >= 1 && s.tileMaxZoom <= 22 ? s.tileMaxZoom : kDefaultTileMaxZoom;
    std::string text = R"PAGE(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8" />
<meta name="viewport" content="initial-scale=1.0, user-scalable=no" />
)PAGE";
    text += std::string("<link rel=\"stylesheet\" href=\"") + kLeafletStylePath + "\" />\n";
    text += R"PAGE(<style type="text/css">
  html { height: 100% }
  body { height: 100%; margin: 0px; padding: 0px }
  #mymap { height: 100%; background: #e5e3df }
  .notice { background: rgba(255, 255, 255, 0.85); padding: 1px 6px; font: 12px sans-serif; color: #333 }
  .speed-legend { background: rgba(255, 255, 255, 0.85); padding: 2px 5px; font: 10px/12px sans-serif; color: #333 }
  .speed-legend i { display: inline-block; width: 12px; height: 4px; margin-right: 4px; vertical-align: middle }
</style>
)PAGE";
    text += std::string("<script type=\"text/javascript\" src=\"") + kLeafletScriptPath + "\"></script>\n";
    text += JqueryScript();
    text += "<script type=\"text/javascript\">\n";
    // Escaped again even though SplitTileUrl already screened it, because the value goes into a
    // script literal.
    text += "var tileUrl = " + JsString(UsableTileUrl(s)) + ";\n";
    text += "var tileMaxZoom = " + FormatInt(maxZoom) + ";\n";
    // An empty attribution uses the default. It is escaped here as a literal, and the page sets it
    // as text through plainText.
    const std::string attribution = s.tileAttribution.empty() ? kDefaultTileAttribution : s.tileAttribution;
    text += "var tileAttribution = " + JsString(attribution) + ";\n";
    // The speed scale (SpeedBands.h): the route file carries each position's
    // band in both units, the page only picks colours and labels.
    text += "var speedUnit = \"" + std::string(unit == trivex::SpeedUnit::Mph ? "mph" : "kmh") + "\";\n";
    text += "var speedColours = [";
    // The colours are indexed by band, the same index the route file carries for each point.
    for (int band = 0; band < kSpeedBandCount; ++band)
        text += std::string(band ? ", " : "") + JsString(SpeedBandColour(band));
    text += "];\nvar speedScale = {";
    // The first unit opens the object and the second adds ",": the result is { kmh: {...}, mph:
    // {...} }.
    for (const trivex::SpeedUnit u : {trivex::SpeedUnit::Kph, trivex::SpeedUnit::Mph}) {
        text += u == trivex::SpeedUnit::Kph ? "\n  kmh: { unit: " : ",\n  mph: { unit: ";
        // As the speed readout names the unit.
        text += JsString(u == trivex::SpeedUnit::Kph ? "km/h" : "mph") + ", labels: [";
        for (int band = 0; band < kSpeedBandCount; ++band)
            text += std::string(band ? ", " : "") + JsString(SpeedBandLabel(band, u));
        text += "] }";
    }
    text += "\n};\n";
    // The page draws the dark casing first and the coloured runs over it. A click within 12 px of
    // the casing requests "route-click" with the nearest route point to six decimals.
    text += R"PAGE(var map;
var route;
var CarMarker;
var vPreLat = 0;
var vPreLng = 0;
var placed = false;
// The view follows the car until the user drags the map; then it stays where
// the user put it, until the car leaves it.
var follow = true;
// [lat, lng, band in km/h, band in mph] of every route position, and the
// route's pieces of one colour each.
var speedPoints = [];
var speedLines;
var legend;

function plainText(t) {
  var d = document.createElement("div");
  d.textContent = t;
  return d.innerHTML;
}

function toPoint(lat, lng) {
  var la = parseFloat(lat), ln = parseFloat(lng);
  if (!isFinite(la) || !isFinite(ln) || (la == 0 && ln == 0))
    return null;
  return L.latLng(la, ln);
}

function place(pos) {
  if (placed)
    return;
  map.setView(pos, Math.min(16, tileMaxZoom));
  placed = true;
}

// The stretch from one position to the next takes the first one's colour.
function drawSpeedLines() {
  if (speedLines)
    speedLines.remove();
  speedLines = L.layerGroup();
  var at = speedUnit == "mph" ? 3 : 2;
  var run = [], band = -1;
  function flush() {
    if (run.length > 1)
      L.polyline(run, { color: speedColours[band] || speedColours[0], opacity: 1.0, weight: 3,
                        interactive: false }).addTo(speedLines);
  }
  speedPoints.forEach(function (p) {
    var pos = L.latLng(p[0], p[1]);
    if (p[at] != band && run.length) {
      run.push(pos);
      flush();
      run = [];
    }
    band = p[at];
    run.push(pos);
  });
  flush();
  speedLines.addTo(map);
}

function showLegend() {
  var div = legend.getContainer();
  var scale = speedScale[speedUnit];
  div.textContent = "";
  var title = document.createElement("div");
  title.textContent = scale.unit;
  div.appendChild(title);
  scale.labels.forEach(function (label, band) {
    var row = document.createElement("div");
    var swatch = document.createElement("i");
    swatch.style.background = speedColours[band];
    row.appendChild(swatch);
    row.appendChild(document.createTextNode(label));
    div.appendChild(row);
  });
  div.style.display = speedPoints.length ? "" : "none";
}

// "kmh" or "mph": the legend and the route's colours follow, the view stays.
function setSpeedUnit(unit) {
  if (!speedScale[unit])
    return;
  speedUnit = unit;
  showLegend();
  if (speedPoints.length)
    drawSpeedLines();
}

function CurrentCarPosition() {
  $.ajax({
    type: "GET",
    url: "data.xml",
    dataType: "xml",
    success: function (xml) {
      var marker = $(xml).find("marker").first();
      var lat = marker.attr("lat");
      var lng = marker.attr("lng");
      if (lat == vPreLat && lng == vPreLng)
        return;
      vPreLat = lat;
      vPreLng = lng;
      var pos = toPoint(lat, lng);
      if (!pos)
        return;
      if (CarMarker)
        CarMarker.setLatLng(pos);
      else
        CarMarker = L.marker(pos, { keyboard: false, interactive: false }).addTo(map);
      if (!placed) {
        place(pos);
      } else if (follow || !map.getBounds().contains(pos)) {
        follow = true;
        map.panTo(pos);
      }
    },
    error: function () {}
  });
  setTimeout(CurrentCarPosition, 1000);
}

function initialize() {
  L.Icon.Default.imagePath = "lib/leaflet/images/";
  map = L.map("mymap", { keyboard: false, maxZoom: tileMaxZoom });
  // Plain text only: a link would take the map frame away from the map.
  map.attributionControl.setPrefix(false);
  var tiles = L.tileLayer(tileUrl, { maxZoom: tileMaxZoom, attribution: plainText(tileAttribution) }).addTo(map);
  // Shown while tiles fail and none has loaded since.
  var notice = L.control({ position: "topright" });
  notice.onAdd = function () {
    var div = L.DomUtil.create("div", "notice");
    div.textContent = "Map tiles unavailable: no network";
    div.style.display = "none";
    return div;
  };
  notice.addTo(map);
  legend = L.control({ position: "bottomleft" });
  legend.onAdd = function () { return L.DomUtil.create("div", "speed-legend"); };
  legend.addTo(map);
  showLegend();
  tiles.on("tileerror", function () { notice.getContainer().style.display = ""; });
  tiles.on("tileload", function () { notice.getContainer().style.display = "none"; });
  map.on("dragstart", function () { follow = false; });
  // A click near the route line asks the viewer to go to that moment.
  map.on("click", function (e) {
    if (!route)
      return;
    var p = route.closestLayerPoint(e.layerPoint);
    if (!p || p.distance > 12)
      return;
    var at = map.layerPointToLatLng(p);
    $.get("route-click?lat=" + at.lat.toFixed(6) + "&lng=" + at.lng.toFixed(6));
  });
  $.ajax({
    type: "GET",
    url: "route_speed.json",
    dataType: "json",
    success: function (data) {
      var points = [];
      speedPoints = [];
      (data.points || []).forEach(function (p) {
        var pos = toPoint(p[0], p[1]);
        if (!pos)
          return;
        points.push(pos);
        speedPoints.push([pos.lat, pos.lng, p[2], p[3]]);
      });
      if (!points.length)
        return;
      // A dark casing under the coloured pieces keeps the pale colours
      // readable on the tiles; clicks are measured against it.
      route = L.polyline(points, { color: "#1d2733", opacity: 0.5, weight: 6, interactive: false }).addTo(map);
      drawSpeedLines();
      showLegend();
      place(points[0]);
    }
  });
  CurrentCarPosition();
}
</script>
</head>
<body onload="initialize()">
<div id="mymap"></div>
</body>
</html>
)PAGE";
    return text;
}

bool WriteTextFileAtomic(const std::string &path, std::string_view text)
{
    // Reserved as the text's length plus one byte per '\n', the exact size after conversion.
    std::string crlf;
    crlf.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    // Each '\n' becomes "\r\n" and the text after the last '\n' is copied as it is: "a\nb" gives
    // "a\r\nb".
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) {
            crlf.append(text.substr(at));
            break;
        }
        crlf.append(text.substr(at, nl - at));
        crlf.append("\r\n");
        at = nl + 1;
    }
    // Private: the Google page carries the installation's map key.
    return platform::WriteFileAtomic(path, crlf, 0600);
}

// An empty folder makes Join return an empty path, so nothing is written at the root; the result
// is the atomic write's.
bool WriteMarkerFile(const std::string &folder, double lat, double lng, int info, MarkerForm form)
{
    return WriteTextFileAtomic(Join(folder, kMarkerFileName), MarkerFileText(lat, lng, info, form));
}

bool WriteRouteFile(const std::string &folder, const TextColumn &fix, const TextColumn &lat,
                    const TextColumn &lng)
{
    return WriteTextFileAtomic(Join(folder, kRouteFileName), RouteFileText(fix, lat, lng));
}

bool WriteSpeedRouteFile(const std::string &folder, const TextColumn &fix, const TextColumn &lat,
                         const TextColumn &lng, const TextColumn &speedKmh)
{
    return WriteTextFileAtomic(Join(folder, kSpeedRouteFileName), SpeedRouteText(fix, lat, lng, speedKmh));
}

bool WriteGooglePage(const std::string &folder, const MapSettings &settings)
{
    return WriteTextFileAtomic(Join(folder, kGooglePageName), GooglePageText(settings));
}

bool WriteBaiduPage(const std::string &folder, const MapSettings &settings, int widthPx, int heightPx)
{
    return WriteTextFileAtomic(Join(folder, kBaiduPageName), BaiduPageText(settings, widthPx, heightPx));
}

bool WriteOsmPage(const std::string &folder, const MapSettings &settings, trivex::SpeedUnit unit)
{
    return WriteTextFileAtomic(Join(folder, kOsmPageName), OsmPageText(settings, unit));
}

} // namespace telemetry
