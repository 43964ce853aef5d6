// Drawing inside a host's native X11 window, as the video host does.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// The frame mark of what a window shows; -1 when none is read.
int shownFrame(Display *d, Window w, int width, int height)
{
    XImage *img = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img)
        return -1;
    const auto mark =
        trivex::mediagen::FindFrameMarkRgb(reinterpret_cast<const uint8_t *>(img->data), img->bytes_per_line,
                                           img->width, img->height, img->bits_per_pixel / 8,
                                           trivex::mediagen::PixelOrder::Bgr, false);
    XDestroyImage(img);
    return mark.index;
}

// A host that plays a drive on into the same window, as the video host does.
class DriveHost : public TestHost
{
public:
    using TestHost::TestHost;
    bool KeepSurfaceAtEnd() const override { return true; }
};

// Two clips of a drive, the second prepared while the first plays: when the
// first runs out, its surface shows the second's first picture; both play on
// one sound device, which goes with the surface when the drive ends.
TEST(EngineEmbedded, ADriveKeepsItsSoundDeviceAndShowsTheNextFirstPictureAtTheEnd)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    HostWindow host(320, 180);
    ASSERT_NE(host.display, nullptr);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    trivex::mediagen::ClipOptions o;
    o.width = 320;
    o.height = 180;
    o.seconds = 1;
    EngineSettings s = quietSettings();
    s.renderPath = "software";
    engine_settings() = s;
    const std::string first = makeClip("drive-1.MOV", o), second = makeClip("drive-2.MOV", o);
    const int devicesBefore = engine_sound_devices_opened();

    {
        DriveHost th(first, host.window);
        EngineRunner run(th);
        ASSERT_TRUE(th.waitFrame(3));
        engine_prepare_next(second);
        ASSERT_TRUE(run.finish(th));
        ASSERT_TRUE(th.ranOut());
    }
    EXPECT_EQ(engine_prepared_path(), second);
    EXPECT_TRUE(engine_surface_kept());
    EXPECT_TRUE(engine_sound_device_open());
    auto kids = host.children();
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(shownFrame(host.display, kids[0], 320, 180), 0) << "the next clip's first picture";

    {
        DriveHost th(second, host.window);
        EngineRunner run(th);
        ASSERT_TRUE(run.finish(th));
        EXPECT_TRUE(th.ranOut());
        EXPECT_EQ(th.lastFrame(), 29);
        EXPECT_GT(th.statsAtStop().audioClipSecondsWritten, 0.5) << "its sound on the kept device";
    }
    EXPECT_EQ(engine_sound_devices_opened(), devicesBefore + 1);
    engine_release_surface();
    EXPECT_FALSE(engine_sound_device_open());
    EXPECT_TRUE(host.children().empty());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
}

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
