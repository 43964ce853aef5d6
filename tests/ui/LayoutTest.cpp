/*
 * Checks where the main window's controls go and which of them show. normalWindow builds a
 * ControlGeometry by showing controls for a LayoutState, running firstLayout, then normalLayout
 * with fakeMeasure's fixed text sizes. The full-screen test carries that geometry into
 * fullScreenLayout and back again. The SkinGeometry tests cover the speed needle's end points, the
 * skin variant and background picked from the GPS and G-sensor counts, skin regions that stay in
 * bounds and paint all but the video frame, and painted texts that overlap no visible control.
 */
#include "ui/ControlIds.h"
#include "ui/MainLayout.h"
#include "ui/SkinGeometry.h"

#include <gtest/gtest.h>

#include <QRegion>

using namespace trivex;

namespace {

// Every text measures 80 x 14 except the time texts, 120 x 16.
QSize fakeMeasure(int id)
{
    if (id == IDC_TIME_TEXT || id == IDC_TIME_TEXT_FULL)
        return {120, 16};
    return {80, 14};
}

// Applies visibility, first layout and normal layout in that order, with the same W and H for both
// layouts.
ControlGeometry normalWindow(int W, int H, LayoutState state = {})
{
    ControlGeometry g;
    showNormalControls(g, state);
    firstLayout(g, W, H);
    normalLayout(g, W, H, state, fakeMeasure);
    return g;
}

} // namespace

TEST(MainLayout, NormalLayoutAtDesignSize)
{
    const ControlGeometry g = normalWindow(995, 559);
    EXPECT_EQ(g.rect(IDC_VIDEO_FRAME), QRect(36, 58, 604, 328));
    // Eight rows and the list's header; the map below keeps its bottom edge.
    EXPECT_EQ(g.rect(IDC_CLIP_LIST), QRect(653, 96, 304, 128));
    EXPECT_EQ(g.rect(IDC_SEEK_SLIDER), QRect(36, 391, 511, 4));
    EXPECT_EQ(g.rect(IDC_MAP_FRAME), QRect(652, 241, 307, 199));
    EXPECT_LT(g.rect(IDC_CLIP_LIST).bottom(), tripSummaryRect(995, 559).top());
    EXPECT_LT(tripSummaryRect(995, 559).bottom(), g.rect(IDC_MAP_FRAME).top());
    EXPECT_EQ(g.rect(IDC_GSENSOR_FRAME), QRect(36, 455, 546, 73));
    // Six transport buttons, each 101 wide, sit edge to edge from x 34, at 34 + 101 * i.
    const int xs[] = {34, 135, 236, 337, 438, 539};
    const int ids[] = {IDC_OPEN_VIDEO,  IDC_STOP,     IDC_PLAY_PAUSE,
                       IDC_FULL_SCREEN, IDC_SNAPSHOT, IDC_FRAME_STEP};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(g.rect(ids[i]), QRect(xs[i], 400, 101, 42)) << ids[i];
    EXPECT_EQ(g.rect(IDC_CLOSE), QRect(952, 1, 26, 21));
    EXPECT_EQ(g.rect(IDC_MINIMIZE), QRect(900, 1, 26, 21));
    EXPECT_EQ(g.rect(IDC_ADD_FILE), QRect(654, 58, 36, 37));
    // Texts sized to their text and anchored at their right / bottom.
    EXPECT_EQ(g.rect(IDC_TIME_TEXT), QRect(995 - 120 - 357, 559 - 16 - 160, 120, 16));
    // The time text above lands at (518, 383): its right edge 357 px from the window's right and
    // its bottom 160 px from the window's bottom.
    EXPECT_EQ(g.rect(IDC_SPEED), QRect(930, 459, 80, 14));
    EXPECT_EQ(g.rect(IDC_LATITUDE), QRect(718, 453, 80, 14));
    EXPECT_EQ(g.rect(IDC_GFORCE_Z), QRect(718, 514, 80, 14));
    // Hidden features stay hidden; the readouts show.
    for (int id : {IDC_UPLOAD, IDC_GOOGLE_MAP, IDC_BAIDU_MAP, IDC_RADIO_KPH, IDC_RADIO_MPH, IDC_VERSION,
                   IDC_UPLOAD_PROGRESS, IDC_SPARE_1, IDC_TIME_TEXT_FULL})
        EXPECT_FALSE(g.isVisible(id)) << id;
    for (int id : {IDC_LATITUDE, IDC_SPEED, IDC_GFORCE_X, IDC_GSENSOR_FRAME, IDC_CLIP_LIST, IDC_TIME_TEXT})
        EXPECT_TRUE(g.isVisible(id)) << id;
    // The speed's unit shows under the dial's pivot, where a click switches it.
    EXPECT_TRUE(g.isVisible(IDC_SPEED_UNIT));
    // 80 wide and centred on x 856, the needle pivot's x from needlePivot(995, 559), and 7 px
    // below the pivot.
    EXPECT_EQ(g.rect(IDC_SPEED_UNIT), QRect(995 - 139 - 40, 559 - 26, 80, 14));
}

TEST(MainLayout, NormalLayoutFollowsTheWindowSize)
{
    // The window grew by 371 x 179 over the design size, and the video frame, list height, slider
    // and play row grow or move by just that: 604 + 371 = 975, 328 + 179 = 507, 391 + 179 = 570.
    const ControlGeometry g = normalWindow(1366, 738);
    EXPECT_EQ(g.rect(IDC_VIDEO_FRAME), QRect(36, 58, 975, 507));
    EXPECT_EQ(g.rect(IDC_CLIP_LIST), QRect(1024, 96, 304, 307));
    EXPECT_EQ(g.rect(IDC_SEEK_SLIDER), QRect(36, 570, 882, 4));
    EXPECT_EQ(g.rect(IDC_PLAY_PAUSE).y(), 579);
    // Unit choice row: the MPH pair follows the KPH label's width.
    const int x0 = 1366 * 900 / 995;
    // x0 is 1235, since integer division truncates 1366 * 900 / 995.
    EXPECT_EQ(g.rect(IDC_RADIO_KPH), QRect(x0, 738 * 654 / 559 + 48, 12, 12));
    EXPECT_EQ(g.rect(IDC_RADIO_MPH).x(), x0 + 80 + 24);
    // Spare buttons: integer and truncated arithmetic mixed.
    // v = trunc((1366 * 78 / 995) * 1.3) = trunc(107 * 1.3) = 139, t = trunc(1366 * 28.5 / 995) = 39.
    EXPECT_EQ(g.rect(IDC_SPARE_3), QRect(139, 0, 39, 738 * 52 / 559));
    // SPARE_3's height truncates too, 738 * 52 / 559 = 68; SPARE_4 starts three button widths
    // further on, 139 + 117 = 256.
    EXPECT_EQ(g.rect(IDC_SPARE_4).x(), 139 + 3 * 39);
}

TEST(MainLayout, FullScreenLayout)
{
    ControlGeometry g = normalWindow(995, 559);
    fullScreenLayout(g, 995, 559, fakeMeasure);
    EXPECT_EQ(g.rect(IDC_VIDEO_FRAME), QRect(36, 58, 925, 424));
    EXPECT_EQ(g.rect(IDC_SEEK_SLIDER), QRect(307, 505, 382, 8));
    const int ids[] = {IDC_OPEN_VIDEO,  IDC_STOP,     IDC_PLAY_PAUSE,
                       IDC_FULL_SCREEN, IDC_SNAPSHOT, IDC_FRAME_STEP};
    // In full screen the six buttons are 42 px squares packed from x 34, so the last one starts at
    // 244.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(g.rect(ids[i]), QRect(34 + 42 * i, 487, 42, 42)) << ids[i];
    // (698, 497): the right edge lies 177 px and the bottom 46 px in from the window's edges.
    EXPECT_EQ(g.rect(IDC_TIME_TEXT_FULL), QRect(995 - 120 - 177, 559 - 16 - 46, 120, 16));
    EXPECT_TRUE(g.isVisible(IDC_TIME_TEXT_FULL));
    for (int id : {IDC_GSENSOR_FRAME, IDC_CLIP_LIST, IDC_MAP_FRAME, IDC_ADD_FILE, IDC_TIME_TEXT, IDC_SPEED,
                   IDC_LATITUDE, IDC_GFORCE_Y})
        EXPECT_FALSE(g.isVisible(id)) << id;
    // Caption buttons and the playback row stay.
    EXPECT_TRUE(g.isVisible(IDC_CLOSE));
    EXPECT_TRUE(g.isVisible(IDC_PLAY_PAUSE));

    // A normal layout in full-screen mode only touches the caption row.
    LayoutState fs;
    fs.fullScreen = true;
    normalLayout(g, 1366, 738, fs, fakeMeasure);
    // The close button's left edge stays 43 px from the window's right edge, 1366 - 43 = 1323, as
    // 995 - 43 = 952 at design size, while the video frame keeps its full-screen rect.
    EXPECT_EQ(g.rect(IDC_CLOSE), QRect(1323, 1, 26, 21));
    EXPECT_EQ(g.rect(IDC_VIDEO_FRAME), QRect(36, 58, 925, 424));

    // Back to normal mode: the normal controls return.
    showNormalControls(g, {});
    // showNormalControls brings visibility back first; normalLayout then returns the video frame
    // to its design rect.
    normalLayout(g, 995, 559, {}, fakeMeasure);
    EXPECT_EQ(g.rect(IDC_VIDEO_FRAME), QRect(36, 58, 604, 328));
    EXPECT_TRUE(g.isVisible(IDC_CLIP_LIST));
    EXPECT_FALSE(g.isVisible(IDC_TIME_TEXT_FULL));
}

TEST(MainLayout, ShowNormalControlsFollowsTheClipData)
{
    LayoutState none;
    none.gpsPresent = false;
    none.gsensorPresent = false;
    const ControlGeometry g = normalWindow(995, 559, none);
    for (int id : {IDC_LATITUDE, IDC_LONGITUDE, IDC_ALTITUDE, IDC_SPEED, IDC_GFORCE_X, IDC_GFORCE_Y,
                   IDC_GFORCE_Z, IDC_GSENSOR_FRAME})
        EXPECT_FALSE(g.isVisible(id)) << id;

    LayoutState baidu;
    baidu.mapProvider = telemetry::MapProvider::Baidu;
    baidu.gpsPresent = false;
    ControlGeometry b;
    // Only showNormalControls runs here; LayoutState's default keeps the G-sensor present, so its
    // readouts show while the GPS ones hide.
    showNormalControls(b, baidu);
    EXPECT_FALSE(b.isVisible(IDC_LATITUDE));
    EXPECT_FALSE(b.isVisible(IDC_UPLOAD_PROGRESS));
    EXPECT_TRUE(b.isVisible(IDC_GFORCE_X));
}

TEST(SkinGeometry, NeedleEndPoints)
{
    const QPoint pivot = needlePivot(995, 559);
    EXPECT_EQ(pivot, QPoint(856, 526));
    // The pivot sits 139 px from the right and 33 px from the bottom, as the 1920 x 1080 case
    // repeats, and the needle is 58 px long at both sizes, pointing left at 0 degrees, up at 90
    // and right at 180.
    EXPECT_EQ(needleEnd(995, 559, 0), pivot + QPoint(-58, 0));
    EXPECT_EQ(needleEnd(995, 559, 90), pivot + QPoint(0, -58));
    EXPECT_EQ(needleEnd(995, 559, 180), pivot + QPoint(58, 0));
    // 58 * cos 45 degrees is about 41.01, which gives 41 on each axis.
    EXPECT_EQ(needleEnd(995, 559, 45), pivot + QPoint(-41, -41));
    EXPECT_EQ(needleEnd(1920, 1080, 90), QPoint(1920 - 139, 1080 - 33 - 58));
}

TEST(SkinGeometry, VariantRuleAndBackgrounds)
{
    struct Case
    {
        int gps, gsensor, variant, bitmap;
        bool gpsPresent, gsensorPresent;
    } cases[] = {
        {10, 1, 0, 233, true, true},   {10, 0, 3, 289, true, false}, {0, 1, 1, 268, false, true},
        {-1, 0, 2, 276, false, false}, {0, 0, 2, 276, false, false},
    };
    for (const auto &c : cases) {
        // A count above zero marks the feature present; 0 and -1 both count as absent.
        const SkinVariant v = skinVariantFor(c.gps, c.gsensor);
        EXPECT_EQ(v.variant, c.variant);
        EXPECT_EQ(v.gpsPresent, c.gpsPresent);
        EXPECT_EQ(v.gsensorPresent, c.gsensorPresent);
        EXPECT_EQ(backgroundBitmap(v.variant, false), c.bitmap);
        // In full screen the background is the same bitmap for every variant.
        EXPECT_EQ(backgroundBitmap(v.variant, true), 219);
    }
}

TEST(SkinGeometry, RegionsStayInsideTheBitmapAndTheWindow)
{
    for (QSize size : {QSize(995, 559), QSize(1366, 738), QSize(3840, 2160)}) {
        const int W = size.width(), H = size.height();
        QRegion covered;
        for (const SkinRegion &r : skinRegions(W, H)) {
            EXPECT_TRUE(QRect(0, 0, kSkinWidth, kSkinHeight).contains(r.src))
                << r.src.x() << "," << r.src.y();
            EXPECT_TRUE(QRect(0, 0, W, H).contains(r.dst)) << r.dst.x() << "," << r.dst.y();
            covered += r.dst;
        }
        // Only the video frame and the one-pixel seam below it are left uncovered
        // (the painter clears the buffer first).
        const QRegion seam(36, H - 173, W - 400, 1);
        // At 559 high the seam's y is 386, the first row under the video frame, which runs from y
        // 58 to 385.
        const QRegion uncovered = QRegion(0, 0, W, H) - covered - videoFrameRect(W, H, false) - seam;
        EXPECT_TRUE(uncovered.isEmpty())
            << W << "x" << H << ": " << uncovered.boundingRect().x() << "," << uncovered.boundingRect().y()
            << " " << uncovered.boundingRect().width() << "x" << uncovered.boundingRect().height();
    }
}

// The texts painted over the skin (trip summary, grown G-sensor scale) lie
// over no control, with hidden features shown too, at any window size.
TEST(SkinGeometry, PaintedTextsCoverNoControl)
{
    LayoutState all;
    // Hidden controls are shown too, so they count in the overlap check.
    all.showHiddenControls = true;
    for (const QSize size : {QSize(995, 559), QSize(1366, 768), QSize(1920, 1080)}) {
        const ControlGeometry g = normalWindow(size.width(), size.height(), all);
        for (const QRect text : {tripSummaryRect(size.width(), size.height()),
                                 gsensorScaleCaptionRect(size.width(), size.height())}) {
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(text));
            // Only controls that are both placed and visible count as covering a painted text.
            for (const auto &[id, state] : g.controls())
                EXPECT_FALSE(state.placed && state.visible && state.rect.intersects(text))
                    << id << " at " << size.width() << "x" << size.height();
        }
    }
}
