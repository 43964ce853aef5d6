// Drawing inside a host's native X11 window, as the video host does.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

using namespace enginetest;

namespace {
// The host's video area: a plain window on a connection of our own.
struct HostWindow
{
    Display *display = nullptr;
    Window window = 0;

    HostWindow(int w, int h)
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~HostWindow()
    {
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    std::vector<Window> children() const
    {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(display, window, &root, &parent, &kids, &n) && kids) {
            out.assign(kids, kids + n);
            XFree(kids);
        }
        return out;
    }
    std::pair<int, int> size(Window w) const
    {
        XWindowAttributes a{};
        XGetWindowAttributes(display, w, &a);
        return {a.width, a.height};
    }
};

TEST(EngineEmbedded, DrawsIntoAChildOfTheHostWindowAndFollowsFitView)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    HostWindow host(480, 270);
    ASSERT_NE(host.display, nullptr);
    setenv("SDL_VIDEODRIVER", "x11", 1);

    trivex::mediagen::ClipOptions o;
    o.width = 320;
    o.height = 180;
    o.seconds = 3;
    EngineSettings s = quietSettings();
    s.audioDisable = true;
    // SDL's own renderer: Mesa's GL driver, once unloaded, leaves allocations
    // that the leak checker can no longer attribute to it.
    s.renderPath = "software";
    engine_settings() = s;
    TestHost th(makeClip("embedded.MOV", o), host.window);
    EngineRunner run(th);
    ASSERT_TRUE(th.waitFrame(5));

    auto kids = host.children();
    ASSERT_EQ(kids.size(), 1u) << "one drawing window inside the video area";
    EXPECT_EQ(host.size(kids[0]), std::make_pair(480, 270)) << "the first surface fills the video area";
    EXPECT_GE(th.lastFrame(), 5) << "pictures read back from the shown picture";

    engine_fit_view(5000); // half the picture size
    for (int i = 0; i < 100 && host.size(kids[0]) != std::make_pair(160, 90); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(host.size(kids[0]), std::make_pair(160, 90));
    const int before = th.lastFrame();
    ASSERT_TRUE(th.waitFrame(before + 5, 5)) << "pictures keep coming after the resize";

    engine_stop();
    ASSERT_TRUE(run.finish(th));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_TRUE(host.children().empty()) << "the drawing window goes with the run";
}
} // namespace
