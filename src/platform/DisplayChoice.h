// Which window system the programs run on. Both draw video into X11 windows
// (the engine into a native child, the rear player through mpv's window id),
// so on a Wayland desktop they must run on its X server (XWayland), not on
// Qt's Wayland plugin. Decided once at start, before Qt's application object.
#pragma once

#include <string>

namespace platform {

struct DisplayEnvironment
{
    std::string qpaPlatform;    // QT_QPA_PLATFORM: the user's own choice wins
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string x11Display;     // DISPLAY
    bool x11Reachable = false;  // an X server answers on DISPLAY
};

enum class DisplayAction {
    Keep,      // Qt's own choice is right (or the user made one)
    UseX11,    // a Wayland session with XWayland: QT_QPA_PLATFORM=xcb
    NoXServer, // no X server to draw video into: say so and stop
};

DisplayAction ChooseDisplay(const DisplayEnvironment &env);

// The one line a user reads when there is no X server.
std::string NoXServerMessage(const std::string &program, const DisplayEnvironment &env);

// Reads the environment, asks DISPLAY's server, and applies the choice:
// sets QT_QPA_PLATFORM=xcb for UseX11; prints NoXServerMessage to stderr
// and returns false for NoXServer.
bool PrepareDisplay(const std::string &program);

} // namespace platform
