#include "rearplayer/RearRules.h"
#include "ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace rear;

TEST(RearRules, SeekTargetsAreClampedAndNeedADuration)
{
    const int64_t d = 600'000'000; // 60 s in 100 ns units
    const struct
    {
        int64_t duration;
        platform::LPARAM perMille;
        std::optional<double> target;
    } cases[] = {
        {d, 0, 0.0},
        {d, 500, 300'000'000.0},
        {d, 1000, double(d)},
        {d, 1, 600'000.0},
        {d, -7, 0.0},
        {d, 1001, double(d)},
        {d, platform::LPARAM(1) << 40, double(d)},
        {0, 500, std::nullopt},
        {-5, 500, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.perMille);
        EXPECT_EQ(SeekTarget(c.duration, c.perMille), c.target);
    }
}

TEST(RearRules, SyncSeeksOnlyWhenOutOfStep)
{
    constexpr int64_t ms = 10'000; // player units
    const struct
    {
        int64_t position; // ms
        platform::LPARAM front;
        bool playing;
        std::optional<double> target; // ms
    } cases[] = {
        // Paused: the same picture stays, any other frame (also at 60 fps) moves.
        {5000, 5000, false, std::nullopt},
        {5007, 5000, false, std::nullopt},
        {5017, 5000, false, 5000.0},
        {4983, 5000, false, 5000.0},
        {60000, 3000, false, 3000.0},
        // Playing: about a frame either side of the usual lead is in step;
        // beyond, aim a little ahead of the front.
        {5000 + kSyncPlayingLeadMs, 5000, true, std::nullopt},
        {5000 + kSyncPlayingLeadMs + 35, 5000, true, std::nullopt},
        {5000 + kSyncPlayingLeadMs - 35, 5000, true, std::nullopt},
        {5000 + kSyncPlayingLeadMs + 36, 5000, true, double(5000 + kSyncSeekLeadMs)},
        {5000 + kSyncPlayingLeadMs - 36, 5000, true, double(5000 + kSyncSeekLeadMs)},
        {4000, 5000, true, double(5000 + kSyncSeekLeadMs)},
        {0, 0, true, std::nullopt},
        // Nothing to follow.
        {5000, -1, false, std::nullopt},
        {-1, 5000, true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.position << " vs " << c.front << (c.playing ? " playing" : " paused"));
        const auto got = SyncTarget(c.position * ms, c.front, c.playing);
        ASSERT_EQ(got.has_value(), c.target.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.target * ms);
        }
    }
}

TEST(RearRules, PathsFromMessagesAreChecked)
{
    const testsupport::ScratchFolder scratch("rearrules");
    ASSERT_TRUE(scratch.ok());
    const std::string &dir = scratch.path();
    const std::string clip = dir + "/REC_00001R.MOV";
    std::ofstream(clip) << "x";
    std::filesystem::create_directory(dir + "/folder.jpg");
    std::filesystem::create_symlink(clip, dir + "/link.MOV");

    EXPECT_TRUE(IsOpenableClip(clip));
    EXPECT_TRUE(IsOpenableClip(dir + "/link.MOV"));
    EXPECT_FALSE(IsOpenableClip(dir + "/missing.MOV"));
    EXPECT_FALSE(IsOpenableClip(dir));
    EXPECT_FALSE(IsOpenableClip(""));
    EXPECT_FALSE(IsOpenableClip("/dev/null"));

    EXPECT_TRUE(IsSnapshotTarget(dir + "/Snap-1R.jpg"));
    EXPECT_TRUE(IsSnapshotTarget(clip)); // an existing file is replaced
    EXPECT_FALSE(IsSnapshotTarget("Snap-1R.jpg"));
    EXPECT_FALSE(IsSnapshotTarget(dir + "/no/Snap-1R.jpg"));
    EXPECT_FALSE(IsSnapshotTarget(dir + "/folder.jpg"));
    EXPECT_FALSE(IsSnapshotTarget(dir + "/"));
    EXPECT_FALSE(IsSnapshotTarget(clip + "/x.jpg"));
    EXPECT_FALSE(IsSnapshotTarget(""));
}

TEST(RearRules, HandedOverPathsAreAbsolute)
{
    const struct
    {
        const char *path, *folder, *expected;
    } cases[] = {
        {"REC_00001R.MOV", "/media/card", "/media/card/REC_00001R.MOV"},
        {"DCIM/REC_00001R.MOV", "/media/card/", "/media/card/DCIM/REC_00001R.MOV"},
        {"../REC_00001R.MOV", "/media/card", "/media/card/../REC_00001R.MOV"},
        {"/abs/REC_00001R.MOV", "/media/card", "/abs/REC_00001R.MOV"},
        {"/abs/REC_00001R.MOV", "", "/abs/REC_00001R.MOV"},
        {"", "/media/card", ""},
        {"REC_00001R.MOV", "", ""},         // no working folder known
        {"REC_00001R.MOV", "relative", ""}, // nor one that is absolute
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClipPathForHandOver(c.path, c.folder), c.expected) << c.path << " in " << c.folder;
}

TEST(RearRules, CopyDataPathStopsAtTheFirstNulOrTheLength)
{
    platform::COPYDATASTRUCT cds;
    EXPECT_EQ(CopyDataPath(nullptr), "");
    EXPECT_EQ(CopyDataPath(&cds), "");
    const char text[] = "/a/b.MOV\0junk";
    cds.lpData = text;
    cds.cbData = sizeof text;
    EXPECT_EQ(CopyDataPath(&cds), "/a/b.MOV");
    cds.cbData = 4;
    EXPECT_EQ(CopyDataPath(&cds), "/a/b");
    cds.cbData = 0;
    EXPECT_EQ(CopyDataPath(&cds), "");
}

TEST(RearRules, OwnerPlaceTravelsAsTextAndOddTextIsRefused)
{
    const platform::OwnerPlace p{0x3a00007, {185, 104, 995, 559}, {221, 160, 604, 330}};
    EXPECT_EQ(platform::FormatOwnerPlace(p), "60817415 185 104 995 559 221 160 604 330");
    EXPECT_EQ(platform::ParseOwnerPlace(platform::FormatOwnerPlace(p)), p);
    const platform::OwnerPlace negative{0, {-20, -5, 800, 600}, {-10, 0, 1, 1}};
    EXPECT_EQ(platform::ParseOwnerPlace(platform::FormatOwnerPlace(negative)), negative);
    for (const char *bad : {"", "1 2 3 4 5 6 7 8", "1 2 3 4 5 6 7 8 9 10", "1 2 3 0 5 6 7 8 9",
                            "1 2 3 4 5 6 7 8 -9", "1 40000 3 4 5 6 7 8 9", "x 2 3 4 5 6 7 8 9",
                            "1 2 3 4 5 6 7 8 9 ", "1  2 3 4 5 6 7 8 9", "1 2 3 4 5 6 7 8 99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(platform::ParseOwnerPlace(bad));
    }
}

TEST(RearRules, TheRearWindowGoesBesideWhereThereIsRoomElseOverTheCorner)
{
    using platform::ScreenBox;
    const ScreenBox screen{0, 0, 1366, 768};
    const FrameMargins none{};
    const FrameMargins framed{1, 22, 1, 1}; // a title bar and thin borders
    const struct
    {
        const char *what;
        ScreenBox screen, owner, video;
        FrameMargins frame;
        ScreenBox want;
    } cases[] = {
        // The default window centred on a 1366 x 768 screen: 186 px either
        // side is too narrow, so a quarter of the picture's area at its corner.
        {"centred", screen, {185, 104, 995, 559}, {221, 160, 604, 332}, none, {530, 327, 295, 165}},
        {"centred, framed", screen, {185, 104, 995, 559}, {221, 160, 604, 332}, framed, {570, 349, 254, 142}},
        // At the left edge: 371 px on the right, the window narrowed to fit.
        {"room on the right", screen, {0, 0, 995, 559}, {36, 56, 604, 332}, none, {995, 0, 371, 208}},
        {"room on the right, framed", screen, {1, 1, 995, 559}, {37, 57, 604, 332}, framed, {997, 23, 368, 207}},
        {"room on the left", screen, {371, 100, 995, 559}, {400, 150, 604, 332}, none, {0, 100, 371, 208}},
        // A wide screen: as wide as the room allows (at most its own size),
        // top edges aligned.
        {"wide screen", {0, 0, 1920, 1080}, {462, 260, 995, 559}, {500, 300, 604, 332}, none, {1457, 260, 463, 260}},
        {"wider screen", {0, 0, 2560, 1440}, {462, 260, 995, 559}, {500, 300, 604, 332}, none, {1457, 260, 480, 270}},
        // A main window low on the screen: the rear window stays on it.
        {"kept on screen", {0, 0, 1920, 1080}, {462, 900, 995, 559}, {500, 950, 604, 332}, none,
         {1457, 820, 463, 260}},
        // A screen that does not start at 0 (a second monitor).
        {"second monitor", {1366, 0, 1920, 1080}, {1366, 0, 995, 559}, {1400, 50, 604, 332}, none,
         {2361, 0, 480, 270}},
        // Full screen: the picture covers the screen; the inset takes its corner.
        {"full screen", screen, {0, 0, 1366, 768}, {0, 0, 1366, 768}, none, {684, 385, 682, 383}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenBox got = DefaultRearPlace(c.screen, {1, c.owner, c.video}, c.frame);
        EXPECT_EQ(got, c.want) << got.x << "," << got.y << " " << got.w << "x" << got.h;
        // Beside: clear of the main window; inset: inside the picture's lower-right quarter.
        const ScreenBox outer{got.x - c.frame.left, got.y - c.frame.top, got.w + c.frame.left + c.frame.right,
                              got.h + c.frame.top + c.frame.bottom};
        const bool beside = outer.x >= c.owner.right() || outer.right() <= c.owner.x;
        if (!beside) {
            EXPECT_GE(outer.x, c.video.x + c.video.w / 2);
            EXPECT_GE(outer.y, c.video.y + c.video.h / 2);
            EXPECT_LE(outer.right(), c.video.right());
            EXPECT_LE(outer.bottom(), c.video.bottom());
        }
        EXPECT_GE(outer.x, c.screen.x);
        EXPECT_LE(outer.right(), c.screen.right());
        EXPECT_LE(outer.bottom(), c.screen.bottom());
    }
}

TEST(RearRules, ARememberedPlaceIsKeptOnTheScreen)
{
    const platform::ScreenBox screen{0, 0, 1366, 768};
    EXPECT_EQ(UsableRememberedPlace({900, 400, 400, 225}, screen, {}), (platform::ScreenBox{900, 400, 400, 225}));
    // Off the edge after a change of screen: pulled back, size kept.
    EXPECT_EQ(UsableRememberedPlace({1800, -40, 400, 225}, screen, {1, 22, 1, 1}),
              (platform::ScreenBox{965, 22, 400, 225}));
    // Larger than the screen: not usable.
    EXPECT_EQ(UsableRememberedPlace({0, 0, 1400, 300}, screen, {}), std::nullopt);
    EXPECT_EQ(UsableRememberedPlace({0, 0, 0, 300}, screen, {}), std::nullopt);
}

TEST(RearRules, ACorrectionThatDoesNotTakeIsToldOnceAndAimsFurtherAhead)
{
    constexpr int64_t ms = 10'000;
    SyncCorrector c;
    // Behind by a second: an ordinary correction, reported.
    auto s = c.Playing((5000 - 1000) * ms, 5000, 0);
    ASSERT_TRUE(s.target);
    EXPECT_EQ(*s.target, double((5000 + kSyncSeekLeadMs) * ms));
    EXPECT_FALSE(s.stuck);
    EXPECT_TRUE(s.report);
    // A second later still a second behind: it did not take. Said once, and
    // the next seek aims ahead by what it fell short.
    s = c.Playing((6000 - 1000) * ms, 6000, 1000);
    ASSERT_TRUE(s.target);
    EXPECT_TRUE(s.stuck);
    EXPECT_TRUE(s.report);
    const int64_t shortBy = 1000 + kSyncPlayingLeadMs;
    EXPECT_EQ(s.extraLeadMs, shortBy);
    EXPECT_EQ(*s.target, double((6000 + kSyncSeekLeadMs + shortBy) * ms));
    // Still short: further ahead, not said again.
    s = c.Playing((7000 - 900) * ms, 7000, 2000);
    EXPECT_TRUE(s.stuck);
    EXPECT_FALSE(s.report);
    EXPECT_EQ(s.extraLeadMs, shortBy + 900 + kSyncPlayingLeadMs);
    // Landed in step: nothing to do; the lead is kept for the next one.
    s = c.Playing((8000 + kSyncPlayingLeadMs) * ms, 8000, 3000);
    EXPECT_FALSE(s.target);
    // Overshooting: the lead shrinks by what it overshot.
    const int64_t lead = s.extraLeadMs;
    s = c.Playing((9000 + kSyncPlayingLeadMs + 300) * ms, 9000, 4000);
    ASSERT_TRUE(s.target);
    EXPECT_FALSE(s.stuck);
    s = c.Playing((10000 + kSyncPlayingLeadMs + 200) * ms, 10000, 5000);
    EXPECT_EQ(s.extraLeadMs, lead - 200);
    // Long after the last correction, an offset is a new one.
    c.Reset();
    c.Playing(4000 * ms, 5000, 0);
    s = c.Playing(9000 * ms, 10000, 10'000);
    EXPECT_FALSE(s.stuck);
    EXPECT_EQ(s.extraLeadMs, 0);
}
