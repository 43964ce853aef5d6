// Which window system the programs choose, by the session's environment.
#include "platform/DisplayChoice.h"

#include <gtest/gtest.h>

using platform::DisplayAction;
using platform::DisplayEnvironment;

// Each row lists the four environment fields in order. The rows show that a non-empty first field
// always keeps the session. Otherwise only a display that answers gives Keep or UseX11, and every
// other row gives NoXServer.
TEST(DisplayChoice, WaylandSessionsRunOnXWayland)
{
    struct Case
    {
        const char *name;
        DisplayEnvironment env;
        DisplayAction action;
    } const cases[] = {
        {"x11 session", {"", "", ":0", true}, DisplayAction::Keep},
        {"wayland with xwayland", {"", "wayland-0", ":0", true}, DisplayAction::UseX11},
        {"wayland without xwayland", {"", "wayland-0", "", false}, DisplayAction::NoXServer},
        {"wayland, x server gone", {"", "wayland-0", ":1", false}, DisplayAction::NoXServer},
        {"no display at all", {"", "", "", false}, DisplayAction::NoXServer},
        {"user chose wayland", {"wayland", "wayland-0", ":0", true}, DisplayAction::Keep},
        {"user chose offscreen", {"offscreen", "", "", false}, DisplayAction::Keep},
    };
    // The case name is streamed so a failure says which row broke.
    for (const Case &c : cases)
        EXPECT_EQ(platform::ChooseDisplay(c.env), c.action) << c.name;
}

TEST(DisplayChoice, NoXServerSaysWhy)
{
    // Each reason follows the fields: an empty display reports DISPLAY unset and, with a Wayland
    // display, adds the XWayland hint. A display that is set but unanswering is named with its
    // value.
    EXPECT_EQ(platform::NoXServerMessage("tailcam", {"", "wayland-0", "", false}),
              "tailcam: plays video in X11 windows and needs an X server (on Wayland: XWayland); DISPLAY is not set");
    EXPECT_EQ(platform::NoXServerMessage("trivex-viewer", {"", "", ":7", false}),
              "trivex-viewer: plays video in X11 windows and needs an X server; no X server answers on DISPLAY=:7");
}
