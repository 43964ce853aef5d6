// Reading the telemetry a clip carries inside itself, per format, from a
// 3-minute 1080p30 clip with AAC sound: the CPU time of the read and its
// rendering as log text, and the bytes read from the file beyond the
// telemetry itself (container index, box headers, read-ahead). The readers
// never touch the pictures, so the clip is written at the encoder's constant
// quality (small and quick to make); what they read depends on the sample
// counts, which are a camera's. The clips are written once into
// $TMPDIR/trivex-embedded-bench and kept for the next run.
#include "sample-drive/MediaGen.h"
#include "telemetry/embedded/EmbeddedTelemetry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

double CpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    namespace mg = trivex::mediagen;
    const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const char *tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "trivex-embedded-bench";
    av_log_set_level(AV_LOG_ERROR);
    std::printf("%-11s %9s %9s %9s %12s %12s %12s\n", "format", "cpu min", "cpu med", "cpu max", "file MB",
                "telemetry KB", "other KB");
    for (const char *format : {"gpmf", "freegps", "nmea-track", "nmea-box"}) {
        mg::DriveOptions d;
        // Written beside and renamed when whole: a run cut short leaves no
        // half clip for the next run to keep.
        d.outDir = (dir / (std::string(format) + ".part")).string();
        d.clips = 1;
        d.rear = false;
        d.nmea = false;
        d.embed = format;
        d.clip.container = "mp4";
        d.clip.seconds = 180;
        d.clip.width = 1920;
        d.clip.height = 1080;
        const std::string clip = (dir / format / "REC_00001.MP4").string();
        if (!fs::exists(clip)) {
            std::fprintf(stderr, "writing %s (once; a few minutes)\n", clip.c_str());
            std::string error;
            std::error_code ec;
            fs::remove_all(d.outDir, ec);
            fs::remove_all(dir / format, ec);
            if (!mg::WriteDrive(d, nullptr, &error)) {
                std::fprintf(stderr, "bench-embedded: %s\n", error.c_str());
                return 1;
            }
            fs::rename(d.outDir, dir / format);
        }
        std::vector<double> cpu;
        telemetry::embedded::EmbeddedTelemetry last;
        for (int i = 0; i < reads; ++i) {
            const double c0 = CpuMs();
            last = telemetry::embedded::ReadEmbeddedTelemetry(clip);
            const std::string log = telemetry::embedded::RenderLog(last);
            cpu.push_back(CpuMs() - c0);
            if (log.empty()) {
                std::fprintf(stderr, "bench-embedded: no telemetry read from %s\n", clip.c_str());
                return 1;
            }
        }
        std::sort(cpu.begin(), cpu.end());
        std::printf("%-11s %7.2fms %7.2fms %7.2fms %12.1f %12.1f %12.1f\n", format, cpu.front(), cpu[cpu.size() / 2],
                    cpu.back(), fs::file_size(clip) / 1e6, last.telemetryBytes / 1024.0,
                    (last.bytesRead - std::min(last.bytesRead, last.telemetryBytes)) / 1024.0);
    }
    return 0;
}
