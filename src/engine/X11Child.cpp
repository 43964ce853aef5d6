// Our X11 child of the host's video area. Threads: called on the engine
// thread with SDL's display connection; the error flag is an atomic because
// the X error handler is process-wide.
#include "engine/X11Child.h"

#include <X11/Xlib.h>

#include <atomic>

namespace {
std::atomic<bool> g_xError{false};

int recordError(Display *, XErrorEvent *)
{
    g_xError = true;
    return 0;
}

// Runs f with X errors recorded instead of ending the process; true when
// no error happened.
template <typename F> bool checked(Display *d, F f)
{
    XSync(d, False);
    g_xError = false;
    auto old = XSetErrorHandler(recordError);
    f();
    XSync(d, False);
    XSetErrorHandler(old);
    return !g_xError;
}
} // namespace

namespace x11child {
bool windowSize(void *display, unsigned long window, int *width, int *height)
{
    auto *d = static_cast<Display *>(display);
    XWindowAttributes attr{};
    Status st = 0;
    if (!checked(d, [&] { st = XGetWindowAttributes(d, window, &attr); }) || !st)
        return false;
    *width = attr.width;
    *height = attr.height;
    return true;
}

unsigned long create(void *display, unsigned long parent, int width, int height)
{
    auto *d = static_cast<Display *>(display);
    Window child = 0;
    const bool ok = checked(d, [&] {
        const int screen = DefaultScreen(d);
        child = XCreateSimpleWindow(d, parent, 0, 0, width > 0 ? width : 1, height > 0 ? height : 1, 0,
                                    BlackPixel(d, screen), BlackPixel(d, screen));
        XSelectInput(d, child, StructureNotifyMask | ExposureMask);
        XMapWindow(d, child);
    });
    if (!ok) {
        if (child)
            checked(d, [&] { XDestroyWindow(d, child); });
        return 0;
    }
    return child;
}

void destroy(void *display, unsigned long window)
{
    auto *d = static_cast<Display *>(display);
    checked(d, [&] { XDestroyWindow(d, window); });
}
void moveToOrigin(void *display, unsigned long window)
{
    auto *d = static_cast<Display *>(display);
    checked(d, [&] {
        XMoveWindow(d, window, 0, 0);
        XFlush(d);
    });
}

} // namespace x11child
