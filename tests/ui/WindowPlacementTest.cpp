#include "ui/BrowserVersion.h"
#include "ui/PlacementStore.h"
#include "ui/WindowPlacement.h"

#include "ScopedEnv.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace trivex;

namespace {

struct PlacementCase
{
    const char *name;
    int cx, cy;
    StoredPlacement stored;
    QSize size;
    QPoint pos;
};

} // namespace

TEST(WindowPlacement, SizeAndPositionFromSettingsAndScreen)
{
    const PlacementCase cases[] = {
        {"first start 1366x768", 1366, 768, {}, {995, 559}, {185, 104}},
        {"first start 800x600", 800, 600, {}, {720, 404}, {40, 98}},
        {"stored size and position used", 1366, 768, {1200, 700, 0, 50, 40}, {1200, 700}, {50, 40}},
        {"stored width wider than screen", 1366, 768, {1400, 700, 0, 50, 40}, {995, 559}, {50, 40}},
        {"4 pixels of slack are accepted", 1366, 768, {1370, 772, 0, 0, 0}, {1370, 772}, {-2, -2}},
        {"5 pixels too tall", 1366, 768, {1200, 773, 0, 10, 10}, {995, 559}, {10, 10}},
        {"below the design size", 1366, 768, {994, 600, 0, 10, 10}, {995, 559}, {10, 10}},
        {"negative left becomes 0", 1366, 768, {1000, 600, 0, -20, 30}, {1000, 600}, {0, 30}},
        {"closed at (0,0) is centred", 1366, 768, {1000, 600, 0, 0, 0}, {1000, 600}, {183, 84}},
        {"maximised: default size, centred", 1366, 768, {1366, 738, 1, 300, 200}, {995, 559}, {185, 104}},
        {"minimised: tiny size, off screen", 1366, 768, {160, 28, 0, -32000, -32000}, {995, 559}, {185, 104}},
        {"large screen keeps design size", 3840, 2160, {}, {995, 559}, {1422, 800}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QSize size = decideWindowSize(c.cx, c.cy, c.stored);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(windowPosition(c.cx, c.cy, size, storedPosition(c.stored)), c.pos);
    }
}

// A second viewer steps off the first; at the screen's edge it goes back to
// the top-left step instead of leaving the screen.
TEST(WindowPlacement, SecondViewerStepsOffTheFirst)
{
    const QSize size(995, 559);
    EXPECT_EQ(besideAnotherViewer(1366, 768, size, {185, 104}), QPoint(217, 136));
    EXPECT_EQ(besideAnotherViewer(1366, 768, size, {371, 104}), QPoint(32, 136));
    EXPECT_EQ(besideAnotherViewer(1366, 768, size, {185, 209}), QPoint(217, 32));
    // A window as large as the screen stays at its corner.
    EXPECT_EQ(besideAnotherViewer(995, 559, size, {0, 0}), QPoint(0, 0));
}

TEST(WindowPlacement, ValuesStoredAtExit)
{
    const StoredPlacement normal = placementToStore({1100, 620}, false, {12, 34});
    EXPECT_EQ(normal.width, 1100);
    EXPECT_EQ(normal.height, 620);
    EXPECT_EQ(normal.window, 0);
    EXPECT_EQ(normal.left, 12);
    EXPECT_EQ(normal.top, 34);

    const StoredPlacement maximised = placementToStore({1366, 768}, true, {-4, -4});
    EXPECT_EQ(maximised.window, 1);
    EXPECT_EQ(maximised.left, 0);
    EXPECT_EQ(maximised.top, 0);
    EXPECT_EQ(maximised.width, 1366);
}

// The store writes what the window had at exit and gives it back at the
// next start; a maximised window's corner is not read back (it was the
// screen's), and a first start finds zeros.
TEST(WindowPlacement, StoreKeepsThePlaceBetweenRuns)
{
    const testsupport::ScratchFolder scratch("tvxplace");
    ASSERT_TRUE(scratch.ok());
    const std::string &root = scratch.path();
    const ScopedEnv config("XDG_CONFIG_HOME", root.c_str());
    const PlacementStore store("SOFTWARE\\TrivexTest\\Placement");

    const StoredPlacement none = store.Load();
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.window, 0);
    EXPECT_EQ(none.left, 0);

    ASSERT_TRUE(store.Save(placementToStore({1100, 620}, false, {12, 34})));
    StoredPlacement back = store.Load();
    EXPECT_EQ(back.width, 1100);
    EXPECT_EQ(back.height, 620);
    EXPECT_EQ(back.window, 0);
    EXPECT_EQ(back.left, 12);
    EXPECT_EQ(back.top, 34);

    StoredPlacement maximised{1366, 738, 1, 40, 50}; // a corner written by hand
    ASSERT_TRUE(store.Save(maximised));
    back = store.Load();
    EXPECT_EQ(back.window, 1);
    EXPECT_EQ(back.width, 1366);
    EXPECT_EQ(back.left, 0);
    EXPECT_EQ(back.top, 0);

    // Another key is another store.
    EXPECT_EQ(PlacementStore("SOFTWARE\\TrivexTest\\Other").Load().width, 0);
}

TEST(BrowserVersion, MajorVersionIsTheTextBeforeTheFirstDot)
{
    EXPECT_EQ(majorVersionOf("102.0.5005.177"), 102);
    EXPECT_EQ(majorVersionOf("9.11.9600"), 9);
    EXPECT_EQ(majorVersionOf("8"), 0);     // no dot
    EXPECT_EQ(majorVersionOf(".5"), 0);    // dot first
    EXPECT_EQ(majorVersionOf("v10.1"), 0); // no leading digits
    EXPECT_EQ(majorVersionOf("11beta.2"), 11);
    EXPECT_EQ(majorVersionOf(""), 0);
    EXPECT_EQ(majorVersionText("102.0.1"), "102");
}

TEST(BrowserVersion, ProbeTakesTheFirstTextWithADot)
{
    EXPECT_EQ(probeMajorVersion("11.0.9600", "9.11.9600"), 11);
    EXPECT_EQ(probeMajorVersion("", "9.11.9600"), 9);
    EXPECT_EQ(probeMajorVersion("11", "9.0"), 9);
    EXPECT_EQ(probeMajorVersion(".1", "9.0"), 0); // a leading dot ends the probe
    EXPECT_EQ(probeMajorVersion("", ""), 0);
}
