// What the X server shows, read the way a person sees it: the window tree
// (a window manager puts clients in frames, so the whole tree is searched),
// a client's windows by its process id or its title, and the generator's
// frame mark in a window's pixels. For tests and benches that run the
// shipped programs as processes. Plain Xlib on the caller's display
// connection; not thread-safe beyond what that connection is.
#pragma once

#include "sample-drive/MediaGen.h"

#include <X11/Xlib.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace xscreen {

// `w` and every window below it, depth first.
std::vector<Window> WindowsBelow(Display *d, Window w);

// The process id a client set on its window (_NET_WM_PID); -1 without one.
long WindowPid(Display *d, Window w);

// Mapped and on screen (its parents mapped too).
bool Viewable(Display *d, Window w, XWindowAttributes *attrs);

// The first viewable window of process `pid` at least minW x minH (the
// viewer's main window is larger than its splash), or 0.
Window FindWindowOfPid(Display *d, pid_t pid, int minW = 600, int minH = 400);

// Top-level windows titled exactly `title`, anywhere in the tree.
std::vector<Window> FindWindowsTitled(Display *d, const std::string &title);

// The frame mark of `camera` in the first viewable window below `top` (the
// picture is a child of the titled window) of at least minW x minH; index -1 when no such window shows one. Writes
// the window that shows it to *where when given.
trivex::mediagen::FrameMark FindMark(Display *d, Window top, trivex::mediagen::Camera camera, int minW, int minH,
                                     Window *where = nullptr);

// The frame mark in a 32-bit image read from the screen; index -1 for none.
trivex::mediagen::FrameMark MarkInImage(const XImage *img);

} // namespace xscreen
