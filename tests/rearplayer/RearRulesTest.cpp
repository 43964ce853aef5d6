#include "rearplayer/RearRules.h"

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
    char tmpl[] = "/tmp/rearrules.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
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
    std::filesystem::remove_all(dir);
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
