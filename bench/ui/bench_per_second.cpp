// Times the main window's per-second handler over a 60-second clip: the
// readout texts, the needle, the marker file, the graph cursor and the
// repaint of the window, as each time notice of a playing clip runs them.
// The log is read once beforehand (the page load at second 0 is left out).
//   bench-per-second SCRATCH_FOLDER [PASSES]
#include "telemetry/ClipTelemetry.h"

#include "sample-drive/NmeaGen.h"
#include "ui/VireoDlg.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

// CPU time of this thread: what the handler and the paint cost us, apart
// from waiting for the X server and from other programs on the machine.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void report(const char *what, const std::vector<double> &ms)
{
    std::printf("%-28s median %7.3f ms   p99 %7.3f ms   max %7.3f ms   (%zu samples)\n", what,
                percentile(ms, 0.5), percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()),
                ms.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-per-second SCRATCH_FOLDER [PASSES]\n");
        return 2;
    }
    const std::string scratch = argv[1];
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    constexpr int kSeconds = 60;

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    trivex::nmeagen::NmeaOptions gps;
    gps.seconds = kSeconds;
    gps.driveOffset = 120; // moving, turning and braking
    const std::string log = scratch + "/BENCH_00001.nmea";
    std::string error;
    if (!trivex::nmeagen::WriteNmeaLog(log, gps, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    CVireoDlg dlg;
    CVireoDlg::Environment env;
    env.documentsFolder = scratch + "/Documents";
    env.tempFolder = scratch + "/tmp";
    dlg.OnInitDialog(env);
    dlg.show();
    for (int i = 0; i < 50; ++i)
        app.processEvents();

    // What the handler does at second 0 of a run, minus the page.
    double lat = 0, lng = 0;
    telemetry::CGpsTelemetry loaded;
    loaded.LoadGpsLog(log, 1, kSeconds, lat, lng);
    dlg.TakeClipTelemetry(std::move(loaded));
    const telemetry::ClipTelemetry &t = dlg.clipTelemetry();
    dlg.ApplySkinVariant(t.HasGps(), t.HasGSensor());
    app.processEvents();

    std::vector<double> whole, handler, paint, handlerCpu, paintCpu;
    for (int pass = 0; pass < passes; ++pass) {
        for (int c = 1; c <= kSeconds; ++c) {
            const double c0 = threadCpuMs();
            const auto t0 = Clock::now();
            dlg.OnPlayerTime(kSeconds, c);
            const auto t1 = Clock::now();
            const double c1 = threadCpuMs();
            dlg.repaint(); // the window with its needle, labels, slider and graph
            const auto t2 = Clock::now();
            const double c2 = threadCpuMs();
            handlerCpu.push_back(c1 - c0);
            paintCpu.push_back(c2 - c1);
            handler.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            paint.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            whole.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
            app.processEvents();
        }
    }
    report("per-second handler + repaint", whole);
    report("  handler (texts, marker)", handler);
    report("  repaint", paint);
    report("handler, thread CPU time", handlerCpu);
    report("repaint, thread CPU time", paintCpu);
    return 0;
}
