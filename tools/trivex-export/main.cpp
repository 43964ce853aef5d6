// trivex-export [--format gpx|kml|csv] [--drive] [--output FILE] [--summary] [--events] PATH...
//
// Exports the GPS log of each clip (or with --drive the logs of the drive
// each clip belongs to) as one GPX, KML or CSV document. PATH is a clip
// (its log is found by the viewer's naming rule; without one, the telemetry
// the clip carries stands for it) or a ".nmea" log. Without anything to
// export (no fix for GPX and KML) it says so and exits with 1.
#include "VideoCommand.h"

#include "telemetry/GSensorEvents.h"
#include "telemetry/TrackExport.h"
#include "telemetry/TripSummary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace telemetry;

namespace {

// Printed to standard output for `--help`, otherwise to standard error after the reason.
const char kUsage[] =
    "usage: trivex-export [--format gpx|kml|csv] [--drive] [--output FILE] [--summary] [--events] PATH...\n"
    "  PATH            a clip (its GPS log PREFIX_NNNNN.nmea is used, else the telemetry\n"
    "                  inside the clip) or a .nmea log\n"
    "  --format F      gpx (default), kml or csv\n"
    "  --drive         export the whole drive of each PATH: the neighbouring clips whose\n"
    "                  first fixes lie less than 500 s apart on the same date\n"
    "  --output FILE   write the document to FILE instead of standard output\n"
    "  --summary       print a trip summary line per track (distance, moving time, top\n"
    "                  and average moving speed) instead of the document\n"
    "  --events        print the G-sensor events of each clip instead of the document\n"
    "  --help          this text\n"
    "trivex-export --video OUT.mp4 --from T --to T [...] CLIP...: a moment as MP4\n"
    "                  (trivex-export --video x --help lists its options)\n";

// A null `why` prints only the usage text. Callers pass `c_str()` of a temporary, which lives
// until the full expression with this call ends.
int Usage(const char *why)
{
    if (why)
        std::fprintf(stderr, "trivex-export: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

// A short write returns false; an empty text always succeeds.
bool WriteAll(FILE *f, const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

} // namespace

int main(int argc, char **argv)
{
    // Looks for `--video` before normal parsing and hands the whole argument list over; it stops
    // at "--" so a path spelled "--video" after it stays a path.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--video") == 0)
            return trivex_export::RunVideoCommand(argc, argv);
    std::string format = "gpx", output;
    bool drive = false, summary = false, events = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--format" || arg == "--output") {
            if (i + 1 >= argc)
                return Usage((arg + " needs a value").c_str());
            (arg == "--format" ? format : output) = argv[++i];
        } else if (arg == "--drive") {
            drive = true;
        } else if (arg == "--summary") {
            summary = true;
        } else if (arg == "--events") {
            events = true;
        } else if (arg == "--") {
            for (++i; i < argc; ++i)
                paths.push_back(argv[i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else {
            paths.push_back(arg);
        }
    }
    // The format is checked even when only `--summary` or `--events` output will be printed.
    const std::optional<TrackFormat> chosen = TrackFormatNamed(format);
    if (!chosen)
        return Usage(("unknown format " + format).c_str());
    if (paths.empty())
        return Usage("no PATH given");

    std::vector<std::string> problems;
    // Paths that cannot be read are reported but do not stop the export of the rest.
    const std::vector<ExportTrack> tracks = CollectTracks(paths, drive, &problems);
    for (const std::string &p : problems)
        std::fprintf(stderr, "trivex-export: %s\n", p.c_str());
    // Any reported problem makes the final status 1, even when a document is written.
    const int status = problems.empty() ? 0 : 1;

    // Summaries and events replace the document on standard output; with `--output` the document
    // is still written to the file afterwards.
    if (summary || events) {
        for (const ExportTrack &t : tracks) {
            if (summary)
                std::printf("%s: %s\n", t.name.c_str(), FormatTripSummary(SummariseTrip(t.clips)).c_str());
            if (events) {
                // Loaded anew for each track when events are asked for.
                const GSensorThresholds limits = LoadGSensorThresholds();
                for (const ClipTrack &c : t.clips)
                    for (const GSensorEvent &e : DetectGSensorEvents(c.gsensor, limits))
                        std::printf("%s: %s\n", c.name.c_str(), DescribeGSensorEvent(e).c_str());
            }
        }
        if (output.empty())
            return status;
    }

    // Nothing to write is a failure, not an empty document.
    if (const std::string missing = MissingExportContent(*chosen, tracks); !missing.empty()) {
        std::fprintf(stderr, "trivex-export: nothing to export: %s\n", missing.c_str());
        return 1;
    }
    const std::string document = FormatTracks(*chosen, tracks);
    if (output.empty()) {
        // The flush is checked too, so an error in buffered output is reported rather than lost at
        // exit.
        if (!WriteAll(stdout, document) || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "trivex-export: cannot write the output: %s\n", std::strerror(errno));
            return 1;
        }
        return status;
    }
    std::string error;
    if (!WriteTrackFile(output, document, &error)) {
        std::fprintf(stderr, "trivex-export: cannot write %s: %s\n", output.c_str(), error.c_str());
        return 1;
    }
    // Still 1 when some paths had problems, although the file was written.
    return status;
}
