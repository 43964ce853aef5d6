// The desktop's foreground window on X11: which window has it, and handing
// it to another window. User-interface thread only (Qt's own connection).
//
// The window manager's _NET_ACTIVE_WINDOW is asked first; without a window
// manager that keeps it, the window with the input focus counts.
#pragma once

#include <cstdint>

namespace platform {

// The foreground window's id, 0 when none is known (or not on X11).
uint32_t ForegroundWindow();
// Asks the window manager to activate `window` (as a user's choice), or,
// without one, gives it the input focus. False when not on X11.
bool SetForegroundWindow(uint32_t window);

} // namespace platform
