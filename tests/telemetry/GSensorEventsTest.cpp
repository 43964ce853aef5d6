// Finding harsh braking, acceleration, cornering and impacts in G-sensor
// samples: a table of small sample runs, then the generator's drive with
// events put in on purpose.
#include "TestLogs.h"

#include "../platform/TempHome.h"
#include "platform/Settings.h"
#include "sample-drive/NmeaGen.h"
#include "telemetry/GSensorEvents.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/TrackExport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace telemetry;
using namespace testlogs;
namespace gen = trivex::nmeagen;

namespace {

constexpr Accel kRest{0, 0, 1000};

// `n` resting samples with `runs` of other values starting at given samples.
std::vector<GSensorSample> Samples(int n, std::vector<std::pair<int, std::vector<Accel>>> runs)
{
    std::vector<GSensorSample> s;
    for (int i = 0; i < n; ++i)
        s.push_back({i, kRest.x, kRest.y, kRest.z});
    for (const auto &[at, values] : runs)
        for (std::size_t k = 0; k < values.size(); ++k)
            s[at + k] = {static_cast<std::int64_t>(at + k), values[k].x, values[k].y, values[k].z};
    return s;
}

std::vector<Accel> Repeat(Accel a, int times)
{
    return std::vector<Accel>(static_cast<std::size_t>(times), a);
}

struct Expected
{
    GSensorEventKind kind;
    std::int64_t first, last;
    int peakMg;
};

} // namespace

TEST(GSensorEvents, TableOfRuns)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<int, std::vector<Accel>>> runs;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"quiet drive", {{10, Repeat({-300, 200, 1000}, 10)}}, {}},
        {"just below the harsh level", {{10, {{-300, -399, 1000}}}}, {}}, // 499 mg
        {"at the harsh level", {{10, {{-300, -400, 1000}}}}, {{GSensorEventKind::Cornering, 10, 10, 500}}},
        {"braking, ramped",
         {{10, {{-300, 0, 1000}, {-600, 0, 1000}, {-700, 50, 1000}, {-600, 0, 1000}, {-300, 0, 1000}}}},
         {{GSensorEventKind::Braking, 11, 13, 702}}},
        {"acceleration", {{20, {{300, 0, 1000}, {550, 100, 1000}, {300, 0, 1000}}}},
         {{GSensorEventKind::Acceleration, 21, 21, 559}}},
        {"cornering outweighs braking", {{20, {{-400, 600, 1000}}}}, {{GSensorEventKind::Cornering, 20, 20, 721}}},
        // Gaps of up to a second join; longer ones part.
        {"two brakings a second apart join",
         {{10, Repeat({-600, 0, 1000}, 2)}, {16, Repeat({-700, 0, 1000}, 2)}},
         {{GSensorEventKind::Braking, 10, 17, 700}}},
        {"two brakings further apart stay two",
         {{10, Repeat({-600, 0, 1000}, 2)}, {17, Repeat({-700, 0, 1000}, 2)}},
         {{GSensorEventKind::Braking, 10, 11, 600}, {GSensorEventKind::Braking, 17, 18, 700}}},
        // A jolt: the change from the sample before, whatever the direction.
        {"vertical jolt", {{30, {{10, -10, 2100}}}}, {{GSensorEventKind::Impact, 30, 31, 1100}}},
        {"change just below the impact level", {{30, {{10, -10, 1999}}}}, {}},
        {"impact inside a braking",
         {{10, {{-600, 0, 1000}, {-600, 0, 1000}, {-2600, 900, 1600}, {-600, 0, 1000}}}},
         {{GSensorEventKind::Impact, 10, 13, 2751}}},
    };
    for (const Case &c : cases) {
        const auto events = DetectGSensorEvents(Samples(50, c.runs), GSensorThresholds{});
        ASSERT_EQ(events.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, c.expected[i].kind) << c.name;
            EXPECT_EQ(events[i].firstSample, c.expected[i].first) << c.name;
            EXPECT_EQ(events[i].lastSample, c.expected[i].last) << c.name;
            EXPECT_NEAR(events[i].peakMg, c.expected[i].peakMg, 1) << c.name;
        }
    }
}

// A camera mounted tilted about its X axis (roll) or its Y axis (pitch), up
// to a quarter turn, so that X or Y carries gravity: a calm minute with
// +-30 mg of noise and a braking, a cornering and an impact on top gives
// exactly those three, named and timed as on a level camera.
TEST(GSensorEvents, TiltedMountsFindTheRealEventsOnly)
{
    constexpr double kPi = 3.14159265358979323846;
    struct Case
    {
        double rollDegrees, pitchDegrees;
    } cases[] = {{0, 0}, {30, 0}, {90, 0}, {-90, 0}, {0, 30}, {0, 90}, {0, -30}, {30, 30}};
    // What a level camera feels, per sample: the events in the car's axes.
    auto car = [](int i) {
        if (i >= 50 && i < 60)
            return std::array<double, 3>{-700, 0, 1000}; // braking, 2 s
        if (i >= 150 && i < 158)
            return std::array<double, 3>{0, 620, 1000}; // cornering, 1.6 s
        if (i == 240)
            return std::array<double, 3>{-1800, 900, 1500}; // a jolt and its rebound
        return std::array<double, 3>{0, 0, 1000};
    };
    unsigned seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 61) - 30;
    };
    for (const Case &c : cases) {
        const double r = c.rollDegrees * kPi / 180, p = c.pitchDegrees * kPi / 180;
        std::vector<GSensorSample> samples;
        for (int i = 0; i < 300; ++i) {
            const auto [x, y, z] = car(i);
            // Roll about X, then pitch about Y.
            const double y1 = y * std::cos(r) - z * std::sin(r), z1 = y * std::sin(r) + z * std::cos(r);
            const double x2 = x * std::cos(p) + z1 * std::sin(p), z2 = -x * std::sin(p) + z1 * std::cos(p);
            samples.push_back({i, static_cast<int>(std::lround(x2)) + noise(),
                               static_cast<int>(std::lround(y1)) + noise(),
                               static_cast<int>(std::lround(z2)) + noise()});
        }
        const std::string name =
            "roll " + std::to_string(c.rollDegrees) + " pitch " + std::to_string(c.pitchDegrees);
        const auto events = DetectGSensorEvents(samples, GSensorThresholds{});
        ASSERT_EQ(events.size(), 3u) << name;
        EXPECT_EQ(events[0].kind, GSensorEventKind::Braking) << name;
        EXPECT_EQ(events[0].firstSample, 50) << name;
        EXPECT_EQ(events[0].lastSample, 59) << name;
        EXPECT_NEAR(events[0].peakMg, 700, 60) << name;
        EXPECT_EQ(events[1].kind, GSensorEventKind::Cornering) << name;
        EXPECT_EQ(events[1].firstSample, 150) << name;
        EXPECT_EQ(events[1].lastSample, 157) << name;
        EXPECT_EQ(events[2].kind, GSensorEventKind::Impact) << name;
        EXPECT_EQ(events[2].firstSample, 240) << name;
        EXPECT_EQ(events[2].lastSample, 241) << name;
    }
}

// The "0" padding in front of a short log is no data: the step from it to
// the first real sample is no impact.
TEST(GSensorEvents, PaddingIsNoData)
{
    TextColumn x, y, z;
    for (TextColumn *c : {&x, &y, &z})
        c->AppendZeros(20);
    for (int i = 0; i < 30; ++i) {
        x.Append("15");
        y.Append("-20");
        z.Append("1010");
    }
    EXPECT_TRUE(DetectGSensorEvents(x, y, z, GSensorThresholds{}).empty());
}

TEST(GSensorEvents, ThresholdsFromTheSettingsStore)
{
    TempHome home;
    GSensorThresholds t = LoadGSensorThresholds();
    EXPECT_EQ(t.harshMg, 500);
    EXPECT_EQ(t.impactChangeMg, 1000);

    ASSERT_TRUE(platform::SetSettingString(kEventSettingsKey, kHarshMgValue, "750"));
    ASSERT_TRUE(platform::SetSettingString(kEventSettingsKey, kImpactChangeMgValue, "2500"));
    t = LoadGSensorThresholds();
    EXPECT_EQ(t.harshMg, 750);
    EXPECT_EQ(t.impactChangeMg, 2500);
    // A braking of 0.7 g is no longer harsh; a 2 g jolt no longer an impact.
    EXPECT_TRUE(DetectGSensorEvents(Samples(30, {{5, {{-700, 0, 1000}}}, {20, {{10, -10, 3000}}}}), t).empty());

    for (const char *junk : {"", "abc", "-500", "50", "99999", "0x200", "700g"})
        EXPECT_EQ(ParseThresholdMg(junk, 500), 500) << junk;
    EXPECT_EQ(ParseThresholdMg("100", 500), 100);
    EXPECT_EQ(ParseThresholdMg("16000", 500), 16000);
}

// Three clips of ten seconds with a braking in drive second 6 and an impact
// in drive second 22: exactly those two, each in its clip at its second.
TEST(GSensorEvents, GeneratedDriveWithEventsPutIn)
{
    TempDir dir;
    gen::NmeaOptions o;
    o.seconds = 10;
    o.brakeAt = {6};
    o.impactAt = {22};
    std::vector<std::vector<GSensorEvent>> found;
    for (int clip = 0; clip < 3; ++clip) {
        o.driveOffset = 10 * clip;
        const std::string path = dir / ("EV_0000" + std::to_string(clip + 1) + ".nmea");
        ASSERT_TRUE(gen::WriteNmeaLog(path, o));
        found.push_back(DetectGSensorEvents(ReadClipTrack(path, 10).gsensor, GSensorThresholds{}));
    }
    ASSERT_EQ(found[0].size(), 1u);
    EXPECT_EQ(found[0][0].kind, GSensorEventKind::Braking);
    EXPECT_EQ(found[0][0].firstSample, 30);
    EXPECT_EQ(found[0][0].lastSample, 34);
    EXPECT_NEAR(found[0][0].peakMg, 850, 40);
    EXPECT_TRUE(found[1].empty());
    ASSERT_EQ(found[2].size(), 1u);
    EXPECT_EQ(found[2][0].kind, GSensorEventKind::Impact);
    EXPECT_EQ(found[2][0].firstSample, 10);
    EXPECT_GT(found[2][0].peakMg, 2500);
    EXPECT_EQ(DescribeGSensorEvent(found[0][0]).substr(0, 20), "0:06.0 braking, peak");
}

// Without events put in, the drive's one harsh moment is its hard stop at
// second 34 of every minute; the viewer's columns give the same as the track.
TEST(GSensorEvents, GeneratedDriveOwnHardStops)
{
    TempDir dir;
    gen::NmeaOptions o;
    o.seconds = 120;
    ASSERT_TRUE(gen::WriteNmeaLog(dir / "EV_00001.nmea", o));
    CGpsTelemetry t;
    double lat = 0, lng = 0;
    t.LoadGpsLog(dir / "EV_00001.nmea", 1, 120, lat, lng);
    const auto events =
        DetectGSensorEvents(t.GetColumn(CGpsTelemetry::kAccelX), t.GetColumn(CGpsTelemetry::kAccelY),
                            t.GetColumn(CGpsTelemetry::kAccelZ), GSensorThresholds{});
    ASSERT_EQ(events.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].kind, GSensorEventKind::Braking);
        EXPECT_EQ(events[i].firstSample, 5 * (34 + 60 * i));
        EXPECT_EQ(events[i].lastSample, 5 * (37 + 60 * i) - 1);
    }
}

// Next / previous event from the playing second: events at 3, 8 and 15.
TEST(GSensorEvents, NextAndPreviousEvent)
{
    std::vector<GSensorEvent> events(3);
    events[0].firstSample = 15; // second 3
    events[1].firstSample = 44; // second 8 (8.8 s)
    events[2].firstSample = 75; // second 15
    struct Case
    {
        int from;
        int next, previous; // -1: none
    } cases[] = {
        {0, 3, -1},  // before the first
        {3, 8, -1},  // exactly on the first
        {5, 8, 3},   // between
        {8, 15, 3},  // exactly on one
        {15, -1, 8}, // exactly on the last
        {40, -1, 15}, // after the last
    };
    for (const Case &c : cases) {
        const auto next = AdjacentEventSecond(events, c.from, true);
        const auto previous = AdjacentEventSecond(events, c.from, false);
        EXPECT_EQ(next.value_or(-1), c.next) << c.from;
        EXPECT_EQ(previous.value_or(-1), c.previous) << c.from;
    }
    EXPECT_FALSE(AdjacentEventSecond({}, 5, true));

    // A seek to second 8 that shows second 7 (or 6) still counts as being at
    // 8; once playback is past it, or after a reset, the playing second counts.
    GSensorEventStepper stepper;
    EXPECT_EQ(stepper.From(7), 7);
    stepper.JumpedTo(8);
    EXPECT_EQ(stepper.From(7), 8);
    EXPECT_EQ(stepper.From(6), 8);
    EXPECT_EQ(stepper.From(5), 5);
    EXPECT_EQ(stepper.From(9), 9);
    EXPECT_EQ(AdjacentEventSecond(events, stepper.From(7), true).value_or(-1), 15);
    stepper.Reset();
    EXPECT_EQ(stepper.From(7), 7);
}
