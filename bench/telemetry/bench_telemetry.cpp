// Loading the log of a one-hour clip (3600 RMC and GGA, 18000 G-sensor
// sentences) with its two neighbours, and the work of one playing second:
// the readouts' lookups plus the marker file write. Prints min / median /
// p90 / max so the machine's spread is visible. Also the trip summary the
// window works out at each clip start, for the three one-hour logs and for
// the sample drive (three 20-second clips).
#include "sample-drive/NmeaGen.h"
#include "telemetry/GSensorGraph.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/MapFiles.h"
#include "telemetry/TripSummary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>
#include <vector>

using namespace telemetry;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of this thread (user + system) in ms: on a busy machine it shows
// the work itself, while wall time also shows waiting for the CPU and the disk.
double CpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall and CPU time of one call.
struct Sample
{
    double wall, cpu;
};
template <class F> Sample Time(F &&f)
{
    const double c0 = CpuMs();
    const auto t0 = Clock::now();
    f();
    return {Ms(Clock::now() - t0), CpuMs() - c0};
}

void Report(const char *what, const std::vector<Sample> &samples)
{
    for (int cpu = 0; cpu < 2; ++cpu) {
        std::vector<double> v;
        for (const Sample &s : samples)
            v.push_back(cpu ? s.cpu : s.wall);
        std::sort(v.begin(), v.end());
        auto at = [&](double q) { return v[static_cast<size_t>(q * (v.size() - 1))]; };
        std::printf("%-44s %s n=%-5zu min %8.4f  median %8.4f  p90 %8.4f  max %8.4f ms\n", cpu ? "" : what,
                    cpu ? "cpu " : "wall", v.size(), v.front(), at(0.5), at(0.9), v.back());
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int loads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const char *base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/bench-telemetry.XXXXXX";
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }

    const int hour = 3600;
    trivex::nmeagen::NmeaOptions o;
    o.seconds = hour;
    // Worst case: both neighbours are as long and start close enough (300 s)
    // to the current log to join the route, so all three are read in full.
    for (int clip = 0; clip < 3; ++clip) {
        o.driveOffset = 100 + clip * 300;
        trivex::nmeagen::WriteNmeaLog(dir + "/drive_0000" + std::to_string(4 + clip) + ".nmea", o);
    }
    const std::string log = dir + "/drive_00005.nmea";
    std::printf("log %s: %ju bytes, neighbours of the same size; work folder on the same file system\n\n",
                log.c_str(), static_cast<std::uintmax_t>(std::filesystem::file_size(log)));

    CGpsTelemetry t;
    t.SetWorkFolder(dir);
    std::vector<Sample> load, route, routeFile;
    for (int i = 0; i < loads; ++i) {
        double lat = 0.0, lng = 0.0;
        load.push_back(Time([&] { t.LoadGpsLog(log, 1, hour, lat, lng); }));
        route.push_back(Time([&] { t.BuildRoute(log, hour); }));
        routeFile.push_back(Time([&] { t.WriteRouteFile(); }));
    }
    if (t.GetColumn(CGpsTelemetry::kAccelX).Size() != 5 * hour ||
        t.GetColumn(CGpsTelemetry::kRouteFix).Size() != 3 * hour) {
        std::fprintf(stderr, "unexpected column sizes\n");
        return 1;
    }
    Report("LoadGpsLog (whole, incl. route + route file)", load);
    Report("  of which BuildRoute (3 logs line by line)", route);
    Report("  of which WriteRouteFile (10800 markers)", routeFile);

    std::vector<Sample> lookups, marker, second, graph;
    volatile double sink = 0;
    for (int s = 0; s < hour; ++s) {
        double v = 0;
        const Sample a = Time([&] {
            if (t.IsFixValid(s) == 1)
                v = t.GetLatitude(s) + t.GetLongitude(s) + t.GetSpeed(s) + t.GetCourse(s) + t.GetAltitude(s);
            v += t.GetAccelX(5 * s) + t.GetAccelY(5 * s) + t.GetAccelZ(5 * s);
        });
        const Sample b =
            Time([&] { WriteMarkerFile(dir, t.GetLatitude(s), t.GetLongitude(s), 1, MarkerForm::Update); });
        sink = sink + v;
        lookups.push_back(a);
        marker.push_back(b);
        second.push_back({a.wall + b.wall, a.cpu + b.cpu});
    }
    // The graph's repaint arithmetic reads every sample once per second.
    const GraphGeometry g = ComputeGraphGeometry(546, 73);
    for (int i = 0; i < 200; ++i) {
        graph.push_back(Time([&] {
            for (auto c : {CGpsTelemetry::kAccelX, CGpsTelemetry::kAccelY, CGpsTelemetry::kAccelZ})
                sink = sink + GraphCurve(t.GetColumn(c), t.GetColumn(c).Size(), g).size();
        }));
    }
    Report("per second: lookups + marker write", second);
    Report("  of which lookups", lookups);
    Report("  of which WriteMarkerFile", marker);
    Report("graph repaint arithmetic (3 x 18000 samples)", graph);
    // The trip summary reads every log of the drive: the three hours above,
    // and the sample drive the viewer plays by default.
    std::vector<Sample> summaryHour, summarySample;
    trivex::nmeagen::NmeaOptions sample;
    sample.seconds = 20;
    for (int clip = 0; clip < 3; ++clip) {
        sample.driveOffset = clip * 20;
        trivex::nmeagen::WriteNmeaLog(dir + "/sample_0000" + std::to_string(1 + clip) + ".nmea", sample);
    }
    for (int i = 0; i < std::max(3, loads / 5); ++i)
        summaryHour.push_back(Time([&] { sink = sink + SummariseDrive(log).distanceMeters; }));
    for (int i = 0; i < 200; ++i)
        summarySample.push_back(Time([&] { sink = sink + SummariseDrive(dir + "/sample_00002.nmea").distanceMeters; }));
    Report("trip summary, 3 one-hour logs", summaryHour);
    Report("trip summary, sample drive (3 x 20 s)", summarySample);

    std::printf("\nload average while measuring: ");
    std::fflush(stdout);
    std::system("cut -d' ' -f1-3 /proc/loadavg");

    std::filesystem::remove_all(dir);
    return 0;
}
