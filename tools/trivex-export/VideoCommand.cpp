/*
 * Parses a `--video` command line into an export request and runs an export worker, then reports
 * its outcome. The parsed request is checked by `CheckRequest` before anything starts. The worker
 * reports through two callbacks: progress prints a percentage on standard error, and finished
 * stores the outcome under a mutex and signals a condition variable. Meanwhile the calling thread
 * waits in 100 ms slices, turning a SIGINT or SIGTERM into `Cancel`. Notes go to standard error in
 * every case, then either the failure message or the written paths on standard output.
 */
#include "VideoCommand.h"

#include "export/ExportWorker.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace trivex_export {

namespace {

// Printed to standard output for `--help`, and after the reason on standard error for any argument
// error.
const char kUsage[] =
    "usage: trivex-export --video OUT.mp4 --from T --to T [--layout front|side-by-side|inset]\n"
    "                     [--overlay time,speed,position,gforce] [--local-time] [--size WxH] [--copy] CLIP...\n"
    "  CLIP...         consecutive front clips of one drive, in order (rear twins and\n"
    "                  GPS logs are found beside them)\n"
    "  --from, --to T  the span: seconds from the first clip's start (12.5) or MM:SS\n"
    "  --layout L      front (default), side-by-side (front left, rear right) or inset\n"
    "                  (rear in the lower right corner)\n"
    "  --overlay LIST  telemetry drawn into the picture\n"
    "  --local-time    the time overlay in local time instead of UTC\n"
    "  --size WxH      re-encoded picture size (default: the front's; side by side the\n"
    "                  front's width and half its height)\n"
    "  --copy          stream copy of the front clip: no re-encoding, no overlays; the\n"
    "                  video starts at the key frame at or before --from\n"
    "Writes OUT.mp4, OUT.gpx (when the span has GPS fixes) and OUT.manifest.json.\n";

// Returns 2, the bad-arguments status, so every parse error can end with `return Usage(...)`.
int Usage(const std::string &why)
{
    std::fprintf(stderr, "trivex-export: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// The only state the signal handler touches; the wait loop below polls it because a handler cannot
// wake the condition variable.
std::atomic<bool> g_interrupted{false};

void OnSignal(int)
{
    g_interrupted = true;
}

} // namespace

int RunVideoCommand(int argc, char **argv)
{
    exporter::ExportRequest request;
    bool haveFrom = false, haveTo = false;
    // Options and clips may be mixed in any order; a repeated option overwrites the earlier value,
    // while clips accumulate in order.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument by advancing `i`, so the loop skips it; returns false when the
        // option is the last argument.
        auto value = [&](std::string *out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--video") {
            if (!value(&request.output))
                return Usage("--video needs a file name");
        } else if (arg == "--from" || arg == "--to") {
            if (!value(&v))
                return Usage(arg + " needs a time");
            const std::optional<double> t = exporter::ParseSpanTime(v);
            if (!t)
                return Usage("not a time: " + v + " (seconds like 12.5 or MM:SS)");
            (arg == "--from" ? request.from : request.to) = *t;
            (arg == "--from" ? haveFrom : haveTo) = true;
        } else if (arg == "--layout") {
            if (!value(&v))
                return Usage("--layout needs a value");
            const std::optional<exporter::Layout> layout = exporter::LayoutNamed(v);
            if (!layout)
                return Usage("unknown layout " + v);
            request.layout = *layout;
        } else if (arg == "--overlay") {
            if (!value(&v))
                return Usage("--overlay needs a list");
            const std::optional<exporter::Overlays> o = exporter::OverlaysNamed(v);
            if (!o)
                return Usage("unknown overlay in " + v);
            // Keeps a `--local-time` given before `--overlay` from being reset by the copied
            // overlay set, e.g. `--local-time --overlay speed` still draws local time.
            const bool local = request.overlays.localTime;
            request.overlays = *o;
            request.overlays.localTime = local;
        } else if (arg == "--local-time") {
            request.overlays.localTime = true;
        } else if (arg == "--size") {
            // `tail` catches trailing characters: "1280x720" converts 2 fields and passes,
            // "1280x720p" converts 3 and "1280" only 1, and both are refused.
            char tail = 0;
            if (!value(&v) || std::sscanf(v.c_str(), "%dx%d%c", &request.width, &request.height, &tail) != 2)
                return Usage("--size needs WxH");
        } else if (arg == "--copy") {
            request.streamCopy = true;
        } else if (arg == "--") {
            // After "--" every argument is a clip, even one starting with '-'.
            for (++i; i < argc; ++i)
                request.clips.push_back(argv[i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else {
            request.clips.push_back(arg);
        }
    }
    if (!haveFrom || !haveTo)
        return Usage("--from and --to are needed");
    const std::string why = exporter::CheckRequest(request);
    if (!why.empty())
        return Usage(why);

    // Keeps library warnings from breaking into the percentage line.
    av_log_set_level(AV_LOG_ERROR);
    // Ctrl-C cancels, so the partial file goes with it.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    std::mutex lock;
    std::condition_variable done;
    bool finished = false;                 // guarded by lock
    exporter::ExportOutcome result;        // guarded by lock
    // Touched only by the progress callback, so it needs no lock.
    int lastPercent = -1;                  // worker thread only
    exporter::ExportWorker worker;
    exporter::ExportWorker::Callbacks callbacks;
    callbacks.progress = [&](double fraction, double) {
        // Truncates: 0.257 prints as 25. Redraws only when the whole percent changes, and "\r"
        // rewrites the same line.
        const int percent = static_cast<int>(fraction * 100);
        if (percent != lastPercent) {
            lastPercent = percent;
            std::fprintf(stderr, "\r%3d%%", percent);
            std::fflush(stderr);
        }
    };
    // Runs on the worker's side; it publishes the outcome under the lock before waking the waiting
    // thread.
    callbacks.finished = [&](const exporter::ExportOutcome &outcome) {
        std::lock_guard<std::mutex> hold(lock);
        result = outcome;
        finished = true;
        done.notify_all();
    };
    // The callbacks capture locals by reference; the wait below keeps this frame alive until
    // finished has been reported.
    worker.Start(request, callbacks);
    {
        std::unique_lock<std::mutex> hold(lock);
        // Each 100 ms timeout gives a chance to see the signal flag; after an interrupt, `Cancel`
        // is called again on every later timeout until the outcome arrives.
        while (!done.wait_for(hold, std::chrono::milliseconds(100), [&] { return finished; })) {
            if (g_interrupted)
                worker.Cancel();
        }
    }
    // Ends the percentage line before any further message.
    std::fputs("\n", stderr);
    for (const std::string &note : result.notes)
        std::fprintf(stderr, "trivex-export: note: %s\n", note.c_str());
    // Every status other than Done, cancellation included, exits with 1 after the notes.
    if (result.status != exporter::ExportStatus::Done) {
        std::fprintf(stderr, "trivex-export: %s\n", result.message.c_str());
        return 1;
    }
    // One path per line on standard output, separate from the progress and messages on standard
    // error.
    for (const std::string &path : result.written)
        std::printf("%s\n", path.c_str());
    return 0;
}

} // namespace trivex_export
