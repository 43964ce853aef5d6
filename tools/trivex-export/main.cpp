// trivex-export [--format gpx|kml|csv] [--drive] [--output FILE] [--summary] [--events] PATH...
//
// Exports the GPS log of each clip (or with --drive the logs of the drive
// each clip belongs to) as one GPX, KML or CSV document. PATH is a clip
// (its log is found by the viewer's naming rule) or a ".nmea" log.
#include "telemetry/GSensorEvents.h"
#include "telemetry/TrackExport.h"
#include "telemetry/TripSummary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace telemetry;

namespace {

const char kUsage[] =
    "usage: trivex-export [--format gpx|kml|csv] [--drive] [--output FILE] [--summary] [--events] PATH...\n"
    "  PATH            a clip (its GPS log PREFIX_NNNNN.nmea is used) or a .nmea log\n"
    "  --format F      gpx (default), kml or csv\n"
    "  --drive         export the whole drive of each PATH: the neighbouring clips whose\n"
    "                  first fixes lie less than 500 s apart on the same date\n"
    "  --output FILE   write the document to FILE instead of standard output\n"
    "  --summary       print a trip summary line per track (distance, moving time, top\n"
    "                  and average moving speed) instead of the document\n"
    "  --events        print the G-sensor events of each clip instead of the document\n"
    "  --help          this text\n";

int Usage(const char *why)
{
    if (why)
        std::fprintf(stderr, "trivex-export: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

bool WriteAll(FILE *f, const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

} // namespace

int main(int argc, char **argv)
{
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
    if (format != "gpx" && format != "kml" && format != "csv")
        return Usage(("unknown format " + format).c_str());
    if (paths.empty())
        return Usage("no PATH given");

    std::vector<ExportTrack> tracks;
    std::set<std::string> exported; // a log goes out once even when two PATHs share its drive
    int status = 0;
    for (const std::string &path : paths) {
        const std::string log = LogPathOf(path);
        if (log.empty()) {
            std::fprintf(stderr, "trivex-export: %s: not a clip or GPS log name\n", path.c_str());
            status = 1;
            continue;
        }
        if (exported.count(log))
            continue;
        ExportTrack track;
        for (const std::string &l : drive ? DriveLogs(log) : std::vector<std::string>{log}) {
            if (!exported.insert(l).second)
                continue;
            ClipTrack clip = ReadClipTrack(l);
            if (!clip.readable) {
                std::fprintf(stderr, "trivex-export: cannot read %s\n", l.c_str());
                status = 1;
                continue;
            }
            track.clips.push_back(std::move(clip));
        }
        if (track.clips.empty())
            continue;
        track.name = track.clips.front().name;
        if (track.clips.size() > 1)
            track.name += " - " + track.clips.back().name;
        tracks.push_back(std::move(track));
    }

    if (summary || events) {
        for (const ExportTrack &t : tracks) {
            if (summary)
                std::printf("%s: %s\n", t.name.c_str(), FormatTripSummary(SummariseTrip(t.clips)).c_str());
            if (events) {
                const GSensorThresholds limits = LoadGSensorThresholds();
                for (const ClipTrack &c : t.clips)
                    for (const GSensorEvent &e : DetectGSensorEvents(c.gsensor, limits))
                        std::printf("%s: %s\n", c.name.c_str(), DescribeGSensorEvent(e).c_str());
            }
        }
        if (output.empty())
            return status;
    }

    const std::string document =
        format == "gpx" ? FormatGpx(tracks) : format == "kml" ? FormatKml(tracks) : FormatCsv(tracks);
    if (output.empty()) {
        if (!WriteAll(stdout, document) || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "trivex-export: cannot write the output: %s\n", std::strerror(errno));
            return 1;
        }
        return status;
    }
    FILE *f = std::fopen(output.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "trivex-export: cannot create %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    const bool ok = WriteAll(f, document);
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "trivex-export: cannot write %s\n", output.c_str());
        return 1;
    }
    return status;
}
