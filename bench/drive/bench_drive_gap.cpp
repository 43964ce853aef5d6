// Clip boundaries as a person sees them: starts the viewer on a drive of
// frame-marked clips and reads the front picture off the screen as often as
// the X server allows. At each boundary (the frame mark falls back to the
// start of a clip) it reports the time from the first showing of the last
// picture of one clip to the first picture of the next, and whether the empty
// host (black, no mark) was on the screen in between. Inside a clip it
// reports how long each picture stayed (a stall is one held well past its
// frame interval); with TRIVEX_BENCH_ALONGSIDE set, that shell command runs
// from the first picture on (an export, say) and the pictures shown while it
// ran are counted apart.
//   bench-drive-gap VIEWER SCRATCH CLIPS SECONDS FPS VIEWER-ARGS...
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

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double meanLevel(XImage *img)
{
    double sum = 0;
    long n = 0;
    for (int y = 0; y < img->height; y += 4)
        for (int x = 0; x < img->width; x += 4) {
            const unsigned long p = XGetPixel(img, x, y);
            sum += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
            n += 3;
        }
    return n ? sum / double(n) : 0;
}

// The screen rectangle of the window inside `top` that shows a picture of `camera`.
bool findPicture(Display *d, Window top, mg::Camera camera, int *x, int *y, int *w, int *h)
{
    Window win = 0;
    if (xscreen::FindMark(d, top, camera, 160, 90, &win).index < 0)
        return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, win, &a))
        return false;
    Window child;
    XTranslateCoordinates(d, win, DefaultRootWindow(d), 0, 0, x, y, &child);
    *w = a.width;
    *h = a.height;
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int ignoreErrors(Display *, XErrorEvent *) { return 0; }

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

void reportHeld(const char *when, const std::vector<double> &held, double frameMs)
{
    const long over50 = std::count_if(held.begin(), held.end(), [](double h) { return h > 50; });
    std::printf("pictures %s: %zu, held median %.1f ms, p99 %.1f ms, longest %.1f ms, %ld held over 50 ms "
                "(frame interval %.1f ms)\n",
                when, held.size(), median(held), percentile(held, 0.99),
                held.empty() ? -1.0 : *std::max_element(held.begin(), held.end()), over50, frameMs);
}

struct Boundary
{
    int lastIndex = -1;      // the last frame of the clip that ended, as seen
    double gapMs = 0;        // first showing of that frame to the next clip's first picture
    double heldMs = 0;       // last grab of that frame to the next clip's first picture
    double blankMs = 0;      // time the empty host was on the screen in between
    int firstIndex = -1;     // the next clip's first frame seen
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench-drive-gap VIEWER SCRATCH CLIPS SECONDS FPS VIEWER-ARGS...\n");
        return 2;
    }
    const std::string viewer = argv[1], scratch = argv[2];
    const int clips = std::max(2, std::atoi(argv[3]));
    const double clipSeconds = std::atof(argv[4]);
    const double fps = std::atof(argv[5]);
    const int frames = static_cast<int>(clipSeconds * fps + 0.5);
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "bench-drive-gap: no X display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);

    const pid_t pid =
        testsupport::StartWithFreshHome(viewer, scratch + "/home", std::vector<std::string>(argv + 6, argv + argc));

    // TRIVEX_BENCH_CAMERA=rear watches the rear window ("Rear Video") instead.
    const char *cameraName = std::getenv("TRIVEX_BENCH_CAMERA");
    const bool rear = cameraName && std::string(cameraName) == "rear";
    const mg::Camera camera = rear ? mg::Camera::Rear : mg::Camera::Front;
    const Clock::time_point start = Clock::now();
    Window main = 0;
    int px = 0, py = 0, pw = 0, ph = 0;
    bool located = false;
    while (ms(start, Clock::now()) < 30000 && !located) {
        if (!main)
            main = xscreen::FindWindowOfPid(d, pid);
        if (main && !rear)
            located = findPicture(d, main, camera, &px, &py, &pw, &ph);
        for (Window w : rear ? xscreen::FindWindowsTitled(d, "Rear Video") : std::vector<Window>{})
            if (!located)
                located = findPicture(d, w, camera, &px, &py, &pw, &ph);
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!located) {
        std::fprintf(stderr, "bench-drive-gap: no %s picture within 30 s\n", rear ? "rear" : "front");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 1;
    }

    // The command beside playback, from the first picture on.
    pid_t alongside = -1;
    if (const char *cmd = std::getenv("TRIVEX_BENCH_ALONGSIDE"); cmd && *cmd) {
        alongside = fork();
        if (alongside == 0) {
            setpgid(0, 0); // its own group, so that the end reaches what the shell started
            execl("/bin/sh", "sh", "-c", cmd, static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    std::vector<double> heldAlone, heldBeside; // within a clip, first showing to the next picture

    std::vector<Boundary> boundaries;
    int current = -1;                     // last index seen of the playing clip
    Clock::time_point currentSince{};     // first grab showing it
    Clock::time_point currentLastSeen{};  // last grab showing it
    Clock::time_point blankSince{};       // the empty host shows since (while inBlank)
    bool inBlank = false;
    double blankMs = 0;                   // since the last marked picture
    long grabs = 0;
    const double limitMs = (clips * clipSeconds + 20) * 1000;
    while (int(boundaries.size()) < clips - 1 && ms(start, Clock::now()) < limitMs) {
        XImage *img = XGetImage(d, DefaultRootWindow(d), px, py, pw, ph, AllPlanes, ZPixmap);
        const Clock::time_point now = Clock::now();
        if (!img)
            continue;
        ++grabs;
        const mg::FrameMark mark = xscreen::MarkInImage(img);
        const bool blank = mark.index < 0 && meanLevel(img) < 24;
        XDestroyImage(img);
        if (inBlank && !blank) {
            blankMs += ms(blankSince, now);
            inBlank = false;
        } else if (!inBlank && blank) {
            blankSince = now;
            inBlank = true;
        }
        if (mark.index < 0 || mark.camera != camera)
            continue;
        if (current >= 0 && mark.index + 10 < current) {
            Boundary b;
            b.lastIndex = current;
            b.gapMs = ms(currentSince, now);
            b.heldMs = ms(currentLastSeen, now);
            b.blankMs = blankMs;
            b.firstIndex = mark.index;
            boundaries.push_back(b);
            std::printf("boundary %zu: last frame %d of %d, last picture to next clip's first (frame %d) %.1f ms, "
                        "held %.1f ms after the last grab of it, empty host %s (%.1f ms)\n",
                        boundaries.size(), b.lastIndex, frames - 1, b.firstIndex, b.gapMs, b.heldMs,
                        b.blankMs > 0 ? "seen" : "not seen", b.blankMs);
            std::fflush(stdout);
        }
        if (alongside > 0 && waitpid(alongside, nullptr, WNOHANG) == alongside) {
            std::printf("the command beside playback ended after %.1f s\n", ms(start, now) / 1000);
            alongside = 0;
        }
        if (current >= 0 && mark.index > current)
            (alongside > 0 ? heldBeside : heldAlone).push_back(ms(currentSince, now));
        if (mark.index != current)
            currentSince = now;
        current = mark.index;
        currentLastSeen = now;
        blankMs = 0;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (alongside > 0) {
        std::printf("the command beside playback was still running: ended\n");
        kill(-alongside, SIGTERM);
        waitpid(alongside, nullptr, 0);
    }

    std::vector<double> gaps, blanks;
    int withBlank = 0;
    for (const Boundary &b : boundaries) {
        gaps.push_back(b.gapMs);
        blanks.push_back(b.blankMs);
        withBlank += b.blankMs > 0;
    }
    const double frameMs = 1000.0 / fps;
    std::printf("%zu of %d boundaries seen, %ld grabs (%.1f ms apart); frame interval %.1f ms\n", boundaries.size(),
                clips - 1, grabs, grabs ? ms(start, Clock::now()) / double(grabs) : 0.0, frameMs);
    std::printf("last picture to next first picture: median %.1f ms, worst %.1f ms\n", median(gaps),
                gaps.empty() ? -1.0 : *std::max_element(gaps.begin(), gaps.end()));
    std::printf("empty host seen at %d boundaries; median %.1f ms, worst %.1f ms\n", withBlank, median(blanks),
                blanks.empty() ? -1.0 : *std::max_element(blanks.begin(), blanks.end()));
    reportHeld("alone", heldAlone, frameMs);
    if (!heldBeside.empty())
        reportHeld("beside the command", heldBeside, frameMs);
    XCloseDisplay(d);
    return int(boundaries.size()) == clips - 1 ? 0 : 1;
}
