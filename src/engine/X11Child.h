// The drawing window inside the host's video area: a plain X11 child window
// made on SDL's own display connection, so that SDL's event wake-ups reach it.
#pragma once

namespace x11child {
// Size of a window; false when it does not exist.
bool windowSize(void *display, unsigned long window, int *width, int *height);
// A mapped child of parent that selects no input (clicks go to the host).
// 0 on failure.
unsigned long create(void *display, unsigned long parent, int width, int height);
void destroy(void *display, unsigned long window);
// Puts the window back at (0, 0) of its parent. SDL resizes a foreign window
// by moving it as well, to the parent's old screen position.
void moveToOrigin(void *display, unsigned long window);
} // namespace x11child
