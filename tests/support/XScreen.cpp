/*
 * Reads the X server's window tree for tests through Xlib on the caller's Display. collect lists a
 * window and all its descendants depth first, and the finders filter that list by _NET_WM_PID,
 * title, map state and size. FindMark reads each candidate window's pixels with XGetImage and
 * passes 32-bit images to the generator's frame-mark reader, returning the first mark of the
 * wanted camera.
 */
#include "XScreen.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace mg = trivex::mediagen;

namespace xscreen {

namespace {
// Pushes `w` before its children, so the list is in preorder; if XQueryTree fails, `w` is still
// kept, just without children.
void collect(Display *d, Window w, std::vector<Window> *out)
{
    out->push_back(w);
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n))
        return;
    for (unsigned int i = 0; i < n; ++i)
        collect(d, children[i], out);
    if (children)
        XFree(children);
}
} // namespace

std::vector<Window> WindowsBelow(Display *d, Window w)
{
    std::vector<Window> all;
    collect(d, w, &all);
    return all;
}

long WindowPid(Display *d, Window w)
{
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    long pid = -1;
    // Xlib hands back format-32 properties as an array of long, so reading one long is the right
    // width on 64-bit systems too.
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
        pid = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    return pid;
}

bool Viewable(Display *d, Window w, XWindowAttributes *attrs)
{
    return XGetWindowAttributes(d, w, attrs) && attrs->map_state == IsViewable;
}

Window FindWindowOfPid(Display *d, pid_t pid, int minW, int minH)
{
    for (Window w : WindowsBelow(d, DefaultRootWindow(d))) {
        XWindowAttributes a;
        if (WindowPid(d, w) == pid && Viewable(d, w, &a) && a.width >= minW && a.height >= minH)
            return w;
    }
    return 0;
}

std::vector<Window> FindWindowsTitled(Display *d, const std::string &title)
{
    std::vector<Window> found;
    for (Window w : WindowsBelow(d, DefaultRootWindow(d))) {
        char *name = nullptr;
        if (XFetchName(d, w, &name) && name && title == name)
            found.push_back(w);
        if (name)
            XFree(name);
    }
    return found;
}

mg::FrameMark MarkInImage(const XImage *img)
{
    if (!img || img->bits_per_pixel != 32)
        return {};
    // The row stride goes in separately from the width, so any padding at the end of each row is
    // skipped.
    return mg::FindFrameMarkRgb(reinterpret_cast<const uint8_t *>(img->data), img->bytes_per_line, img->width,
                                img->height, 4, mg::PixelOrder::Bgr, false);
}

mg::FrameMark FindMark(Display *d, Window top, mg::Camera camera, int minW, int minH, Window *where)
{
    for (Window w : WindowsBelow(d, top)) {
        XWindowAttributes a;
        // `top` itself is skipped because the picture is a child of it, and small windows are
        // skipped before the costly XGetImage.
        if (w == top || !Viewable(d, w, &a) || a.width < minW || a.height < minH)
            continue;
        XImage *img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!img)
            continue;
        const mg::FrameMark mark = MarkInImage(img);
        XDestroyImage(img);
        // An index of -1 means there is no mark; a mark from another camera keeps the search
        // going.
        if (mark.index >= 0 && mark.camera == camera) {
            if (where)
                *where = w;
            return mark;
        }
    }
    return {};
}

} // namespace xscreen
