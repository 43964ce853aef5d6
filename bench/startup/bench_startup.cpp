// Times the viewer's start the way a person sees it: from launch to its main
// window on the screen, and to the first front picture in that window (read
// from the generator's frame mark in the screen's pixels, so the figure is
// what the X server shows, not what the program believes it drew).
//   bench-startup VIEWER SCRATCH RUNS VIEWER-ARGS...
// Each run gets fresh config, data and runtime folders under SCRATCH, so no
// run profits from a previous one's remembered state. Prints one line per run
// and the medians.
#include "FreshHome.h"
#include "XScreen.h"
#include "sample-drive/MediaGen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mg = trivex::mediagen;

namespace {

using Clock = std::chrono::steady_clock;

// True once some viewable window inside the main window shows a front
// picture with a readable frame mark.
bool frontPictureShown(Display *d, Window main)
{
    return xscreen::FindMark(d, main, mg::Camera::Front, 160, 90).index >= 0;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int ignoreErrors(Display *, XErrorEvent *) { return 0; } // windows come and go while we look

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench-startup VIEWER SCRATCH RUNS VIEWER-ARGS...\n");
        return 2;
    }
    const std::string viewer = argv[1], scratch = argv[2];
    const int runs = std::max(1, std::atoi(argv[3]));
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "bench-startup: no X display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    std::vector<double> toWindow, toPicture;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        const pid_t pid = testsupport::StartWithFreshHome(viewer, scratch + "/run" + std::to_string(run),
                                                          std::vector<std::string>(argv + 4, argv + argc));
        double window = -1, picture = -1;
        Window main = 0;
        while (seconds(start, Clock::now()) < 30) {
            if (!main && (main = xscreen::FindWindowOfPid(d, pid)))
                window = seconds(start, Clock::now());
            if (main && frontPictureShown(d, main)) {
                picture = seconds(start, Clock::now());
                break;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(main ? 5 : 10));
        }
        std::printf("run %d: window %.2f s, first picture %.2f s\n", run + 1, window, picture);
        std::fflush(stdout);
        if (window >= 0)
            toWindow.push_back(window);
        if (picture >= 0)
            toPicture.push_back(picture);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the rear player leaves too
    }
    std::printf("median of %d: window %.2f s, first picture %.2f s (%zu of %d runs showed a picture)\n", runs,
                median(toWindow), median(toPicture), toPicture.size(), runs);
    XCloseDisplay(d);
    return toPicture.size() == size_t(runs) ? 0 : 1;
}
