/*
 * Picks the Qt platform plugin before the application object exists. PrepareDisplay reads
 * QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY, probes DISPLAY with a short-lived XCB connection,
 * and passes that snapshot to ChooseDisplay, which does no probing of its own. It then applies the
 * answer by setting an environment variable or by printing one line to stderr.
 */
#include "platform/DisplayChoice.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

std::string env(const char *name)
{
    const char *v = std::getenv(name);
    // An unset variable reads as empty, and the checks below treat empty as absent.
    return v ? v : "";
}

bool x11Answers(const std::string &display)
{
    if (display.empty())
        return false;
    xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
    // A returned connection can still carry an error, so both are checked, and any connection is
    // released either way.
    const bool ok = c && !xcb_connection_has_error(c);
    if (c)
        xcb_disconnect(c);
    return ok;
}

} // namespace

DisplayAction ChooseDisplay(const DisplayEnvironment &e)
{
    if (!e.qpaPlatform.empty())
        return DisplayAction::Keep;
    if (e.x11Reachable)
        return e.waylandDisplay.empty() ? DisplayAction::Keep : DisplayAction::UseX11;
    return DisplayAction::NoXServer;
}

std::string NoXServerMessage(const std::string &program, const DisplayEnvironment &e)
{
    std::string why;
    if (e.x11Display.empty())
        why = "DISPLAY is not set";
    else
        why = "no X server answers on DISPLAY=" + e.x11Display;
    const std::string session = e.waylandDisplay.empty() ? "" : " (on Wayland: XWayland)";
    return program + ": plays video in X11 windows and needs an X server" + session + "; " + why;
}

bool PrepareDisplay(const std::string &program)
{
    DisplayEnvironment e;
    e.qpaPlatform = env("QT_QPA_PLATFORM");
    e.waylandDisplay = env("WAYLAND_DISPLAY");
    e.x11Display = env("DISPLAY");
    // The probe is skipped when the user chose a plugin, because ChooseDisplay keeps that choice
    // anyway.
    e.x11Reachable = e.qpaPlatform.empty() && x11Answers(e.x11Display);
    switch (ChooseDisplay(e)) {
    case DisplayAction::Keep:
        return true;
    case DisplayAction::UseX11:
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    case DisplayAction::NoXServer:
        std::fprintf(stderr, "%s\n", NoXServerMessage(program, e).c_str());
        return false;
    }
    return true;
}

} // namespace platform
