// What an export of a moment is asked to do: the clips of one drive, the
// span, the layout, the overlays and the quality; the names of the files
// written beside the video. Plain values and text rules, no I/O; callable
// from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exporter {

enum class Layout { Front, SideBySide, Inset };

// "front", "side-by-side" or "inset"; nothing for any other name.
std::optional<Layout> LayoutNamed(std::string_view name);
const char *LayoutName(Layout layout);

struct Overlays
{
    bool time = false;
    bool speed = false;
    bool position = false;
    bool gforce = false;
    bool localTime = false; // the time overlay in local time instead of UTC

    bool Any() const { return time || speed || position || gforce; }
};

// A comma list of "time", "speed", "position", "gforce" (empty: none).
// Nothing when a word is unknown.
std::optional<Overlays> OverlaysNamed(std::string_view list);
// The chosen overlays as the same comma list.
std::string OverlayList(const Overlays &overlays);

// Seconds from "12.5" or "MM:SS" / "MM:SS.s" (minutes any size, seconds
// below 60); nothing for a negative, empty or malformed text.
std::optional<double> ParseSpanTime(std::string_view text);

struct ExportRequest
{
    // Front clips of one drive, consecutive and in order. Their rear twins
    // and GPS logs are found by the library's naming rules.
    std::vector<std::string> clips;
    double from = 0; // seconds from the first clip's start
    double to = 0;
    Layout layout = Layout::Front;
    Overlays overlays;
    // Stream copy: front only, no overlays, cut at key frames.
    bool streamCopy = false;
    // Re-encoded picture size; 0 x 0 takes the front's size (side by side:
    // the front's width, half its height).
    int width = 0;
    int height = 0;
    std::string output;    // the MP4; OUT.gpx and OUT.manifest.json go beside it
    std::string program = "trivex-export"; // named in the manifest
    std::string fontFile;  // empty: the default outline font
};

// Why a request cannot run at all ("the span is empty", ...), or empty.
std::string CheckRequest(const ExportRequest &request);

// OUT.mp4 -> OUT.gpx and OUT.manifest.json (the last extension replaced;
// appended when the name has none).
std::string GpxPathFor(const std::string &videoPath);
std::string ManifestPathFor(const std::string &videoPath);

// The font the overlays are drawn in when the request names none.
std::string DefaultFontFile();

} // namespace exporter
