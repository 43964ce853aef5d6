// The playing clip's telemetry: what a new clip clears at once, what a taken
// log brings, and the probe that decides whether a log is read at all.
#include "TestLogs.h"
#include "../support/FifoGuard.h"

#include "telemetry/ClipTelemetry.h"
#include "telemetry/FileRead.h"
#include "telemetry/LogSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>

using namespace telemetry;
using namespace testlogs;

namespace {

// Ten seconds with a fix, five G-sensor samples a second at rest, and a
// braking of 0.7 g over seconds 4 and 5.
std::string BrakingLog()
{
    std::string log;
    for (int s = 0; s < 10; ++s) {
        log += Rmc(36000 + s, "A");
        for (int i = 0; i < 5; ++i)
            log += Gse(s == 4 || s == 5 ? -700 : 0, 0, 1000);
    }
    return log;
}

CGpsTelemetry Read(const std::string &path, int total)
{
    CGpsTelemetry t;
    double lat = 0.0, lng = 0.0;
    t.LoadGpsLog(path, 1, total, lat, lng);
    return t;
}

} // namespace

TEST(ClipTelemetry, TakeBringsTheLogAndItsEventsWhereTheViewsLook)
{
    TempDir dir;
    WriteFile(dir / "c_00042.nmea", BrakingLog());
    ClipTelemetry clip;
    // Views keep pointers into the object: a load must not move its columns.
    const TextColumn *gx = &clip.Column(CGpsTelemetry::kAccelX);
    clip.StartClip(dir / "c_00042.nmea", true, 10);
    EXPECT_EQ(clip.LogPath(), dir / "c_00042.nmea");
    EXPECT_TRUE(clip.LogFound());
    EXPECT_FALSE(clip.HasGps()); // nothing until the log is taken

    clip.Take(Read(dir / "c_00042.nmea", 10), GSensorThresholds{});
    EXPECT_EQ(&clip.Column(CGpsTelemetry::kAccelX), gx);
    EXPECT_TRUE(clip.HasGps());
    EXPECT_TRUE(clip.HasGSensor());
    EXPECT_EQ(gx->Size(), 50);
    EXPECT_EQ(clip.Log().IsFixValid(9), 1);
    ASSERT_EQ(clip.Events().size(), 1u);
    EXPECT_EQ(clip.Events()[0].kind, GSensorEventKind::Braking);
    EXPECT_EQ(GSensorEventSecond(clip.Events()[0]), 4);
    EXPECT_EQ(clip.Column(CGpsTelemetry::kRouteFix).Size(), 10);

    // Stricter thresholds: the same log holds no event.
    GSensorThresholds strict;
    strict.harshMg = 800;
    clip.Take(Read(dir / "c_00042.nmea", 10), strict);
    EXPECT_TRUE(clip.Events().empty());
}

TEST(ClipTelemetry, ANewClipClearsWhatTheLastShowedButKeepsTheRouteUntilItsLogIsIn)
{
    TempDir dir;
    WriteFile(dir / "c_00042.nmea", BrakingLog());
    ClipTelemetry clip;
    clip.StartClip(dir / "c_00042.nmea", true, 10);
    clip.Take(Read(dir / "c_00042.nmea", 10), GSensorThresholds{});
    ASSERT_FALSE(clip.Events().empty());

    clip.StartClip(dir / "c_00043.nmea", false, 20);
    EXPECT_EQ(clip.LogPath(), dir / "c_00043.nmea");
    EXPECT_FALSE(clip.LogFound());
    EXPECT_FALSE(clip.HasGps());
    EXPECT_FALSE(clip.HasGSensor());
    EXPECT_TRUE(clip.Events().empty());
    EXPECT_TRUE(clip.Column(CGpsTelemetry::kFix).Empty());
    EXPECT_TRUE(clip.Column(CGpsTelemetry::kAccelX).Empty());
    EXPECT_EQ(clip.Log().GetLatitude(3), 0.0);
    EXPECT_EQ(clip.Column(CGpsTelemetry::kRouteFix).Size(), 10);
}

TEST(LogProbe, SaysWhetherAndWhyALogIsRead)
{
    TempDir dir;
    WriteFile(dir / "log.nmea", Rmc(36000, "A"));
    std::filesystem::create_directory(dir / "folder.nmea");
    // Sparse: one byte over the limit costs no disk.
    WriteFile(dir / "huge.nmea", "");
    std::filesystem::resize_file(dir / "huge.nmea", kMaxLogBytes + 1);
    FifoGuard fifo(dir / "fifo.nmea");
    ASSERT_TRUE(fifo.made());

    struct Case
    {
        const char *name;
        std::string path;
        bool readable;
        LogRefusal refusal;
        bool present;
    };
    const Case cases[] = {
        {"no path", "", false, LogRefusal::Unreadable, false},
        {"nothing there", dir / "none.nmea", false, LogRefusal::Unreadable, false},
        {"a log", dir / "log.nmea", true, LogRefusal::None, true},
        {"a folder opens but holds no log", dir / "folder.nmea", false, LogRefusal::Unreadable, true},
        {"a FIFO is never waited on", dir / "fifo.nmea", false, LogRefusal::Unreadable, true},
        {"over the size limit", dir / "huge.nmea", false, LogRefusal::TooLarge, true},
    };
    for (const Case &c : cases) {
        const LogProbe p = ProbeLog(c.path);
        EXPECT_EQ(p.readable, c.readable) << c.name;
        EXPECT_EQ(p.refusal, c.refusal) << c.name;
        EXPECT_EQ(p.present, c.present) << c.name;
        EXPECT_TRUE(p.embedded.clipPath.empty()) << c.name;
    }
    fifo.done();
    EXPECT_FALSE(fifo.hadToRelease());
}
