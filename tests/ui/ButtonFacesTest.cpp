// The main window's button faces: which bitmaps and tooltip each button shows
// in normal and full-screen mode, maximised or not, with a clip playing,
// paused or none, and for each map.
#include "ui/ButtonFaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

using namespace trivex;
using telemetry::MapProvider;

namespace {

std::optional<ButtonFace> faceOf(const std::vector<ButtonFace> &faces, int id)
{
    std::optional<ButtonFace> found;
    for (const ButtonFace &f : faces)
        if (f.id == id) {
            EXPECT_FALSE(found) << "button " << id << " set twice";
            found = f;
        }
    return found;
}

std::string tipOf(const ButtonFace &f)
{
    return f.tipKey ? f.tipKey : f.tipText ? f.tipText : "";
}

bool sameBitmaps(BitmapPair a, BitmapPair b)
{
    return a.over == b.over && a.normal == b.normal;
}

} // namespace

TEST(ButtonFaces, PlayButtonByWhatItOffersAndMode)
{
    struct Case
    {
        bool pauseFace, fullScreen;
        BitmapPair bitmaps;
        const char *tip;
    } const cases[] = {
        {false, false, kBmpPlay, "IDS_TOOLTIP_PLAY"},
        {true, false, kBmpPause, "IDS_TOOLTIP_PAUSE"},
        {false, true, kBmpFsPlay, "IDS_TOOLTIP_PLAY"},
        {true, true, kBmpFsPause, "IDS_TOOLTIP_PAUSE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "pause " << c.pauseFace << " full screen " << c.fullScreen);
        const ButtonFace f = PlayButtonFace(c.pauseFace, c.fullScreen);
        EXPECT_EQ(f.id, IDC_PLAY_PAUSE);
        EXPECT_TRUE(sameBitmaps(f.bitmaps, c.bitmaps));
        EXPECT_EQ(tipOf(f), c.tip);
    }
}

TEST(ButtonFaces, TransportButtonsFollowTheMode)
{
    struct Case
    {
        int id;
        BitmapPair normal, full;
        const char *normalTip, *fullTip;
    } const cases[] = {
        {IDC_OPEN_VIDEO, kBmpOpen, kBmpFsOpen, "IDS_TOOLTIP_OPEN_VIDEO", "IDS_TOOLTIP_OPEN_VIDEO"},
        {IDC_STOP, kBmpStop, kBmpFsStop, "IDS_TOOLTIP_STOP", "IDS_TOOLTIP_STOP"},
        {IDC_SNAPSHOT, kBmpSnapshot, kBmpFsSnapshot, "IDS_TOOLTIP_CAPTURE_IMAGE", "IDS_TOOLTIP_CAPTURE_IMAGE"},
        {IDC_FRAME_STEP, kBmpFrameStep, kBmpFsFrameStep, "IDS_TOOLTIP_ONE_FRAME_PLAY", "IDS_TOOLTIP_ONE_FRAME_PLAY"},
        // Full screen's button leads back to the window.
        {IDC_FULL_SCREEN, kBmpFullScreen, kBmpFsNormalScreen, "IDS_TOOLTIP_FULL_SCREEN", "IDS_TOOLTIP_NORMAL_SCREEN"},
    };
    const auto normal = TransportFaces(false), full = TransportFaces(true);
    EXPECT_EQ(normal.size(), std::size(cases));
    EXPECT_EQ(full.size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const auto n = faceOf(normal, c.id), f = faceOf(full, c.id);
        ASSERT_TRUE(n && f);
        EXPECT_TRUE(sameBitmaps(n->bitmaps, c.normal));
        EXPECT_TRUE(sameBitmaps(f->bitmaps, c.full));
        EXPECT_EQ(tipOf(*n), c.normalTip);
        EXPECT_EQ(tipOf(*f), c.fullTip);
    }
}

TEST(ButtonFaces, MapButtonsLightTheShownMap)
{
    struct Case
    {
        MapProvider provider;
        BitmapPair google, baidu;
        const char *googleTip, *baiduTip;
    } const cases[] = {
        {MapProvider::Google, kBmpGoogleActive, kBmpBaidu, "Google Map Working!", "Baidu Map"},
        {MapProvider::Baidu, kBmpGoogle, kBmpBaiduActive, "Google Map", "Baidu Map Working!"},
        {MapProvider::Osm, kBmpGoogle, kBmpBaidu, "Google Map", "Baidu Map"}, // the tile map has no button
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.provider));
        const auto faces = MapButtonFaces(c.provider);
        const auto g = faceOf(faces, IDC_GOOGLE_MAP), b = faceOf(faces, IDC_BAIDU_MAP);
        ASSERT_TRUE(g && b);
        EXPECT_TRUE(sameBitmaps(g->bitmaps, c.google));
        EXPECT_TRUE(sameBitmaps(b->bitmaps, c.baidu));
        EXPECT_EQ(tipOf(*g), c.googleTip);
        EXPECT_EQ(tipOf(*b), c.baiduTip);
    }
}

// A normal layout sets the play button only when a clip plays or none does:
// a paused clip keeps the face the pause gave it. Full-screen mode's layout
// leaves everything but the caption buttons to the mode's own faces.
TEST(ButtonFaces, NormalLayoutByState)
{
    struct Case
    {
        const char *name;
        bool fullScreen, maximized, playing, idle;
        std::optional<bool> pauseFace; // the play button's face; none: left alone
        bool setsTransport;
    } const cases[] = {
        {"nothing plays", false, false, false, true, false, true},
        {"a clip plays", false, false, true, false, true, true},
        {"a clip is paused", false, false, false, false, std::nullopt, true},
        {"full screen", true, false, true, false, std::nullopt, false},
        {"maximised", false, true, false, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LayoutFaceState state;
        state.fullScreen = c.fullScreen;
        state.maximized = c.maximized;
        state.playing = c.playing;
        state.idle = c.idle;
        const auto faces = NormalLayoutFaces(state);
        const auto play = faceOf(faces, IDC_PLAY_PAUSE);
        EXPECT_EQ(play.has_value(), c.pauseFace.has_value());
        if (play && c.pauseFace) {
            EXPECT_TRUE(sameBitmaps(play->bitmaps, *c.pauseFace ? kBmpPause : kBmpPlay));
        }
        for (int id : {IDC_OPEN_VIDEO, IDC_STOP, IDC_ADD_FOLDER, IDC_UPLOAD, IDC_LOGO, IDC_GOOGLE_MAP})
            EXPECT_EQ(faceOf(faces, id).has_value(), c.setsTransport) << id;
        const auto max = faceOf(faces, IDC_MAXIMIZE);
        ASSERT_TRUE(max);
        EXPECT_TRUE(sameBitmaps(max->bitmaps, c.maximized ? kBmpRestore : kBmpMaximize));
        EXPECT_EQ(tipOf(*max), c.maximized ? "IDS_TOOLTIP_RESTORE" : "IDS_TOOLTIP_MAXMIZE");
        ASSERT_TRUE(faceOf(faces, IDC_CLOSE) && faceOf(faces, IDC_MINIMIZE));
    }
}

// Every caption key a face names is read once at start-up; a key missing
// from that list would leave its button without a tooltip.
TEST(ButtonFaces, EveryTooltipKeyIsRead)
{
    const auto &keys = ButtonTipKeys();
    std::vector<ButtonFace> all = FirstLayoutFaces(true);
    for (const auto &more : {FirstLayoutFaces(false), TransportFaces(true), NormalLayoutFaces({})})
        all.insert(all.end(), more.begin(), more.end());
    all.push_back(PlayButtonFace(true, true));
    for (const ButtonFace &f : all) {
        if (!f.tipKey)
            continue;
        const auto read = std::find_if(keys.begin(), keys.end(), [&](const char *k) { return std::string(k) == f.tipKey; });
        EXPECT_NE(read, keys.end()) << f.tipKey;
    }
    // The first layout starts with the play face and every control button.
    const auto first = FirstLayoutFaces(false);
    for (int id : {IDC_LOGO, IDC_CLOSE, IDC_MINIMIZE, IDC_MAXIMIZE, IDC_ADD_FOLDER, IDC_ADD_FILE, IDC_DELETE_FILE,
                   IDC_FRAME_STEP, IDC_STOP, IDC_OPEN_VIDEO, IDC_FULL_SCREEN, IDC_SNAPSHOT})
        EXPECT_TRUE(faceOf(first, id)) << id;
    const auto play = faceOf(first, IDC_PLAY_PAUSE);
    ASSERT_TRUE(play);
    EXPECT_TRUE(sameBitmaps(play->bitmaps, kBmpPlay));
}
