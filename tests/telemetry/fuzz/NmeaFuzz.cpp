// libFuzzer target: arbitrary bytes as a GPS log, through both sentence
// walks, the viewer's columns and route, the route file's text, the graph
// arithmetic, and the export's track, events, trip summary and documents.
// All in memory through the same parsing code the files go through, so a
// run costs no file system. Any crash or sanitizer report fails.
#include "telemetry/GSensorEvents.h"
#include "telemetry/GSensorGraph.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/MapFiles.h"
#include "telemetry/NmeaSplitter.h"
#include "telemetry/TrackExport.h"
#include "telemetry/TripSummary.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void CheckSentence(const telemetry::NmeaSentence &s)
{
    if (s.fieldCount < 1 || s.fieldCount > telemetry::NmeaSentence::kMaxFields)
        std::abort();
    for (int i = 0; i < s.fieldCount; ++i)
        if (s.Field(i).size() > static_cast<size_t>(telemetry::NmeaSentence::kMaxFieldChars))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    telemetry::SplitBuffer(text, CheckSentence);
    telemetry::SplitLines(text, CheckSentence);

    // The first byte picks the clip length: -4..27 s, none and a negative one
    // included; a longer clip only adds padding (and time to every run).
    const int total = size > 0 ? data[0] % 32 - 4 : 0;
    telemetry::CGpsTelemetry t;
    double lat = 0.0, lng = 0.0;
    t.LoadGpsText(text, total, lat, lng);
    (void)telemetry::FirstFixOfText(text);
    // The route of this log and of a neighbour one byte shorter.
    t.AppendRouteText(text, total);
    t.AppendRouteText(text.substr(size > 0 ? 1 : 0), total);
    using C = telemetry::CGpsTelemetry;
    (void)telemetry::RouteFileText(t.GetColumn(C::kRouteFix), t.GetColumn(C::kRouteLat),
                                   t.GetColumn(C::kRouteLng));

    const auto g = telemetry::ComputeGraphGeometry(546, 73);
    const auto &gx = t.GetColumn(C::kAccelX);
    if (gx.Size() < 100000)
        (void)telemetry::GraphCurve(gx, gx.Size(), g);
    (void)telemetry::GraphCursorX(total, gx.Size(), g);
    const auto events = telemetry::DetectGSensorEvents(gx, t.GetColumn(C::kAccelY), t.GetColumn(C::kAccelZ),
                                                       telemetry::GSensorThresholds{});
    for (int s = -1; s < 3; ++s)
        (void)(t.IsFixValid(s) + t.GetLatitude(s) + t.GetSpeed(s) + t.GetAltitude(s) + t.GetAccelX(5 * s));

    // The export's reading of the same text, and what it writes from it.
    const telemetry::ClipTrack clip = telemetry::ParseClipTrack("/fuzz/clip_00001.nmea", text, total);
    if (telemetry::DetectGSensorEvents(clip.gsensor, telemetry::GSensorThresholds{}).size() !=
            events.size() &&
        clip.gsensor.size() == static_cast<size_t>(gx.Size()))
        std::abort(); // the viewer and the export see the same samples, so the same events
    const telemetry::TripSummary summary = telemetry::SummariseTrip({clip});
    if (summary.distanceMeters < 0 || summary.movingSeconds < 0 || summary.averageMovingKmh < 0)
        std::abort();
    (void)telemetry::FormatTripSummary(summary);
    const std::vector<telemetry::ExportTrack> tracks{{clip.name, {clip}}};
    for (auto format :
         {telemetry::TrackFormat::Gpx, telemetry::TrackFormat::Kml, telemetry::TrackFormat::Csv})
        if (telemetry::MissingExportContent(format, tracks).empty())
            (void)telemetry::FormatTracks(format, tracks);
    return 0;
}
