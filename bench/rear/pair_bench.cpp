// pair_bench VIEWER DRIVE [PLAY_SECONDS] [ROUNDS]: starts the shipped viewer
// on a drive (`VIEWER --play DRIVE`, which starts tailcam itself), drives it
// with key events as a user does, and reads the front and the rear frame
// marks from one grab of the screen (a single XGetImage of the root window,
// so both pictures are seen at the same instant). Reports the skew
// (rear minus front, in frames) while playing and after pause, seek and
// frame step.
#include "Stats.h"
#include "sample-drive/MediaGen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace mg = trivex::mediagen;
using Clock = std::chrono::steady_clock;
constexpr double kFps = 30; // sample-drive's rate

namespace {

Display *g_dpy = nullptr;
Window g_root = 0;

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // windows come and go while we look
}

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string windowName(Window w)
{
    char *name = nullptr;
    std::string s;
    if (XFetchName(g_dpy, w, &name) && name) {
        s = name;
        XFree(name);
        return s;
    }
    // SDL names its window in UTF-8 only.
    static const Atom netName = XInternAtom(g_dpy, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(g_dpy, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(g_dpy, w, netName, 0, 256, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (type == utf8 && format == 8)
            s.assign(reinterpret_cast<const char *>(data), count);
        XFree(data);
    }
    return s;
}

// The first window named `name` in the tree under `top` (depth first).
Window findNamed(Window top, const std::string &name, int depth)
{
    if (windowName(top) == name)
        return top;
    if (depth == 0)
        return 0;
    Window rootRet = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(g_dpy, top, &rootRet, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i)
        found = findNamed(children[i], name, depth - 1);
    if (children)
        XFree(children);
    return found;
}

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
    bool valid() const { return w > 0 && h > 0; }
};

// Where a viewable window is on the screen.
Rect screenRect(Window w)
{
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(g_dpy, w, &a) || a.map_state != IsViewable)
        return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(g_dpy, w, g_root, 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

struct Windows
{
    Window main = 0, front = 0, rear = 0;
};

struct Pair
{
    int front = -1, rear = -1;
    bool valid() const { return front >= 0 && rear >= 0; }
    int skew() const { return rear - front; }
};

// Both pictures from one XGetImage of the root window.
Pair grab(const Windows &win)
{
    const Rect f = screenRect(win.front), r = screenRect(win.rear);
    if (!f.valid() || !r.valid())
        return {};
    const int x0 = std::max(0, std::min(f.x, r.x)), y0 = std::max(0, std::min(f.y, r.y));
    const int x1 = std::max(f.x + f.w, r.x + r.w), y1 = std::max(f.y + f.h, r.y + r.h);
    XImage *img = XGetImage(g_dpy, g_root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!img)
        return {};
    Pair p;
    if (img->bits_per_pixel == 32) {
        auto at = [&](const Rect &rc) {
            return reinterpret_cast<const uint8_t *>(img->data) + (rc.y - y0) * img->bytes_per_line +
                   (rc.x - x0) * 4;
        };
        const mg::PixelOrder order = img->red_mask == 0xff0000 ? mg::PixelOrder::Bgr : mg::PixelOrder::Rgb;
        // The front video window is the picture itself; the rear window may
        // letterbox it in black.
        const mg::FrameMark fm = mg::ReadFrameMarkRgb(at(f), img->bytes_per_line, f.w, f.h, 4, order, false);
        const mg::FrameMark rm = mg::FindFrameMarkRgb(at(r), img->bytes_per_line, r.w, r.h, 4, order, false);
        if (fm.camera == mg::Camera::Front)
            p.front = fm.index;
        if (rm.camera == mg::Camera::Rear)
            p.rear = rm.index;
    }
    XDestroyImage(img);
    return p;
}

// A key as the user types it, to the main window.
void sendKey(Window main, KeySym sym)
{
    for (int type : {KeyPress, KeyRelease}) {
        XEvent ev{};
        ev.xkey.type = type;
        ev.xkey.display = g_dpy;
        ev.xkey.window = main;
        ev.xkey.root = g_root;
        ev.xkey.subwindow = None;
        ev.xkey.time = CurrentTime;
        ev.xkey.x = ev.xkey.y = 1;
        ev.xkey.x_root = ev.xkey.y_root = 1;
        ev.xkey.same_screen = True;
        ev.xkey.keycode = XKeysymToKeycode(g_dpy, sym);
        XSendEvent(g_dpy, main, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    }
    XFlush(g_dpy);
}

// Waits until both pictures have changed from `before` (when asked) and
// then hold still for 600 ms; the settled pair, or an invalid one after 6 s.
Pair settle(const Windows &win, Pair before, bool expectChange)
{
    const auto start = Clock::now();
    bool changedF = !expectChange, changedR = !expectChange;
    Pair last;
    auto stillSince = Clock::now();
    while (secondsSince(start) < 6) {
        const Pair p = grab(win);
        if (p.valid()) {
            changedF = changedF || p.front != before.front;
            changedR = changedR || p.rear != before.rear;
            if (p.front != last.front || p.rear != last.rear) {
                last = p;
                stillSince = Clock::now();
            } else if (changedF && changedR && secondsSince(stillSince) >= 0.6) {
                return last;
            }
        }
        sleepMs(15);
    }
    return {};
}


void row(const char *what, const Stats &s)
{
    Stats a;
    for (double x : s.v)
        a.add(std::fabs(x));
    std::printf("%-36s n=%-4zu |skew| median %5.1f  max %5.1f  (signed mean %+.2f) frames\n", what,
                s.v.size(), a.median(), a.maxAbs(), s.mean());
}

std::string loadAverage()
{
    char buf[128] = {};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(buf, sizeof buf, f))
            buf[0] = 0;
        std::fclose(f);
    }
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n'))
        s.pop_back();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: pair_bench VIEWER DRIVE [PLAY_SECONDS] [ROUNDS]\n");
        return 2;
    }
    const int playSeconds = argc > 3 ? std::atoi(argv[3]) : 30;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 6;
    g_dpy = XOpenDisplay(nullptr);
    if (!g_dpy)
        return 1;
    XSetErrorHandler(ignoreErrors);
    g_root = DefaultRootWindow(g_dpy);
    const std::string load0 = loadAverage();

    pid_t viewer = 0;
    std::string play = "--play";
    char *args[] = {argv[1], play.data(), argv[2], nullptr};
    // The engine's status lines would bury the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&viewer, argv[1], &quiet, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return 1;
    auto finish = [&](int code) {
        kill(viewer, SIGTERM);
        int status = 0;
        waitpid(viewer, &status, 0);
        XCloseDisplay(g_dpy);
        return code;
    };

    // The windows, and the rear one moved beside the main window so that
    // neither covers the other's picture.
    Windows win;
    const auto launched = Clock::now();
    Pair first;
    while (secondsSince(launched) < 40) {
        if (!win.main)
            win.main = findNamed(g_root, "Trivex Orla Mk7 ", 1);
        if (win.main && !win.front)
            win.front = findNamed(win.main, "Video Window", 6);
        if (!win.rear)
            win.rear = findNamed(g_root, "Rear Video", 1);
        const Rect m = screenRect(win.main), r = screenRect(win.rear);
        if (m.valid() && r.valid() && r.x < m.x + m.w) {
            const int screenW = DisplayWidth(g_dpy, DefaultScreen(g_dpy));
            XMoveWindow(g_dpy, win.rear, std::min(m.x + m.w + 8, screenW - r.w), m.y + 60);
            XFlush(g_dpy);
        }
        first = grab(win);
        if (first.valid())
            break;
        sleepMs(20);
    }
    if (!first.valid()) {
        const Rect f = screenRect(win.front), r = screenRect(win.rear);
        std::fprintf(
            stderr,
            "pair_bench: no front and rear pictures within 40 s (windows %lx %lx %lx, front %dx%d+%d+%d "
            "%d, rear %dx%d+%d+%d %d)\n",
            win.main, win.front, win.rear, f.w, f.h, f.x, f.y, first.front, r.w, r.h, r.x, r.y, first.rear);
        return finish(1);
    }
    const double firstAt = secondsSince(launched);

    // Playing from the start: a grab every 250 ms.
    Stats playing, settledPlaying, firstTen, lastTen;
    const auto playStart = Clock::now();
    Pair paceFrom, paceTo; // for each picture's pace against the wall clock
    double paceFromT = 0, paceToT = 0;
    while (secondsSince(playStart) < playSeconds) {
        sleepMs(250);
        const Pair p = grab(win);
        if (!p.valid())
            continue;
        playing.add(p.skew());
        if (secondsSince(playStart) >= 3)
            settledPlaying.add(p.skew()); // the first seconds show the start
        if (!paceFrom.valid()) {
            paceFrom = p;
            paceFromT = secondsSince(playStart);
        }
        paceTo = p;
        paceToT = secondsSince(playStart);
        if (std::getenv("PAIR_BENCH_VERBOSE"))
            std::fprintf(stderr, "%+d ", p.skew());
        const double t = secondsSince(playStart);
        if (t < 10)
            firstTen.add(p.skew());
        if (t >= playSeconds - 10)
            lastTen.add(p.skew());
    }

    // Rounds of: pause, paused seek back, frame step, paused seek forward,
    // resume, seek back while playing. Net 2 to 3 s back per round, so the
    // clip does not run out.
    Stats afterPause, afterSeek, afterStep, afterResume, afterPlayingSeek;
    int lost = 0;
    const bool verbose = std::getenv("PAIR_BENCH_VERBOSE") != nullptr;
    auto record = [&](Stats &s, const Pair &p) {
        if (verbose)
            std::fprintf(stderr, "  front %5d rear %5d skew %+d\n", p.front, p.rear, p.skew());
        if (p.valid())
            s.add(p.skew());
        else
            ++lost;
    };
    for (int i = 0; i < rounds; ++i) {
        Pair now = grab(win);
        sendKey(win.main, XK_space);
        now = settle(win, now, false);
        record(afterPause, now);

        sendKey(win.main, XK_Left);
        now = settle(win, now, true);
        record(afterSeek, now);

        sendKey(win.main, XK_period);
        now = settle(win, now, true);
        record(afterStep, now);

        sendKey(win.main, XK_period);
        now = settle(win, now, true);
        record(afterStep, now);

        sendKey(win.main, XK_Right);
        now = settle(win, now, true);
        record(afterSeek, now);

        sendKey(win.main, XK_space);
        sleepMs(1500);
        record(afterResume, grab(win));

        sendKey(win.main, XK_Left);
        sleepMs(1500);
        record(afterPlayingSeek, grab(win));
        sleepMs(500);
    }
    const std::string load1 = loadAverage();

    std::printf("pair: trivex-viewer --play (front in its video window) and tailcam (\"Rear Video\")\n");
    std::printf("load average at start: %s; at end: %s\n", load0.c_str(), load1.c_str());
    std::printf("%-36s %.1f s after launch, skew %+d frames (front %d, rear %d)\n",
                "first grab with both pictures", firstAt, first.skew(), first.front, first.rear);
    row("playing from the start", playing);
    row("playing, from 3 s on", settledPlaying);
    std::printf("%-36s 95th percentile %.0f, 99th %.0f frames\n", "playing, from 3 s on: |skew|",
                settledPlaying.percentileAbs(0.95), settledPlaying.percentileAbs(0.99));
    std::printf("%-36s first 10 s %+.2f, last 10 s %+.2f frames\n", "playing: mean skew", firstTen.mean(),
                lastTen.mean());
    const double span = (paceToT - paceFromT) * kFps;
    std::printf("%-36s front %.4f, rear %.4f (frames shown / wall clock, %.0f s)\n", "playing: pace",
                (paceTo.front - paceFrom.front) / span, (paceTo.rear - paceFrom.rear) / span,
                paceToT - paceFromT);
    row("paused (Space), settled", afterPause);
    row("paused seek (Left/Right), settled", afterSeek);
    row("frame step (.), settled", afterStep);
    row("resumed, 1.5 s later", afterResume);
    row("seek while playing, 1.5 s later", afterPlayingSeek);
    if (lost)
        std::printf("%d grabs did not settle within 6 s\n", lost);
    return finish(0);
}
