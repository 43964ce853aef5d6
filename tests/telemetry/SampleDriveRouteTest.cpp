// The reader on logs of the sample-drive generator: three consecutive clips
// of one drive form the route in previous, current, next order.
#include "TestLogs.h"

#include "sample-drive/NmeaGen.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/SpeedBands.h"
#include "telemetry/TextConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace telemetry;
using namespace testlogs;
namespace gen = trivex::nmeagen;

TEST(SampleDriveRoute, ThreeConsecutiveClipsInOrder)
{
    TempDir dir;
    gen::NmeaOptions o;
    o.seconds = 60;
    for (int clip = 0; clip < 3; ++clip) {
        o.driveOffset = 60 * clip;
        ASSERT_TRUE(gen::WriteNmeaLog(dir / ("drive_0000" + std::to_string(4 + clip) + ".nmea"), o));
    }
    // A clip of the same drive much later is not part of this route.
    o.driveOffset = 60 * 3 + 600;
    ASSERT_TRUE(gen::WriteNmeaLog(dir / "drive_00007.nmea", o));

    CGpsTelemetry t;
    t.SetWorkFolder(dir.path());
    double lat = 0.0, lng = 0.0;
    t.LoadGpsLog(dir / "drive_00005.nmea", 1, 60, lat, lng);
    EXPECT_EQ(t.m_hasGps, 1);
    EXPECT_EQ(t.m_hasGSensor, 1);
    EXPECT_EQ(t.GetColumn(CGpsTelemetry::kAccelZ).Size(), 300);

    const auto &routeLat = t.GetColumn(CGpsTelemetry::kRouteLat);
    const auto &routeLng = t.GetColumn(CGpsTelemetry::kRouteLng);
    ASSERT_EQ(routeLat.Size(), 180);
    for (int i = 0; i < 180; ++i) {
        const gen::DriveSample truth = gen::SampleDrive(o, i);
        EXPECT_NEAR(Atof(routeLat.At(i)), truth.latitude, 2e-6) << i;
        EXPECT_NEAR(Atof(routeLng.At(i)), truth.longitude, 2e-6) << i;
    }
    // The current clip's own columns are the middle third of the route.
    for (int s = 0; s < 60; ++s)
        EXPECT_EQ(t.GetColumn(CGpsTelemetry::kLat).At(s), routeLat.At(60 + s)) << s;
    EXPECT_EQ(FormatFixed6(lat), t.GetColumn(CGpsTelemetry::kLat).At(0));
    EXPECT_EQ(FormatFixed6(lng), t.GetColumn(CGpsTelemetry::kLng).At(0));

    const std::string routeFile = ReadFile(dir / "data_path.xml");
    size_t markers = 0;
    for (size_t p = routeFile.find("<marker "); p != std::string::npos; p = routeFile.find("<marker ", p + 1))
        ++markers;
    EXPECT_EQ(markers, 180u);

    // The tile page's route: the same positions, each with the speed band
    // of its own second in either unit.
    const std::string speedFile = ReadFile(dir / "route_speed.json");
    size_t at = speedFile.find('['); // the list's own
    for (int i = 0; i < 180; ++i) {
        at = speedFile.find('[', at + 1);
        ASSERT_NE(at, std::string::npos) << i;
        double la = 0, lo = 0;
        int kmhBand = -1, mphBand = -1;
        ASSERT_EQ(std::sscanf(speedFile.c_str() + at, "[%lf,%lf,%d,%d]", &la, &lo, &kmhBand, &mphBand), 4) << i;
        const gen::DriveSample truth = gen::SampleDrive(o, i);
        EXPECT_NEAR(la, truth.latitude, 2e-6) << i;
        EXPECT_NEAR(Atof(t.RouteSpeeds().At(i)), truth.speedKmh, 1.0) << i;
        EXPECT_EQ(kmhBand, SpeedBandOf(Atof(t.RouteSpeeds().At(i)), trivex::SpeedUnit::Kph)) << i;
        EXPECT_EQ(mphBand, SpeedBandOf(Atof(t.RouteSpeeds().At(i)), trivex::SpeedUnit::Mph)) << i;
    }
    EXPECT_EQ(speedFile.find('[', at + 1), std::string::npos);

    // A click near the route names the clip whose stretch it is, and that
    // clip's position; a click far from it names none.
    ASSERT_EQ(t.RouteParts().size(), 3u);
    const struct
    {
        int routeIndex;
        int clip;
        const char *log;
    } clicks[] = {{5, -1, "drive_00004.nmea"}, {50, -1, "drive_00004.nmea"}, {65, 0, "drive_00005.nmea"},
                  {110, 0, "drive_00005.nmea"}, {130, 1, "drive_00006.nmea"}, {170, 1, "drive_00006.nmea"}};
    // (Seconds where the car moves: standing, several seconds share a position.)
    for (const auto &c : clicks) {
        const gen::DriveSample truth = gen::SampleDrive(o, c.routeIndex);
        // Half a metre off the position.
        const std::optional<RouteHit> hit = NearestRoutePoint(t, truth.latitude + 0.000005, truth.longitude, 50.0);
        ASSERT_TRUE(hit) << c.routeIndex;
        EXPECT_EQ(hit->clip, c.clip) << c.routeIndex;
        EXPECT_EQ(hit->log, dir / c.log) << c.routeIndex;
        EXPECT_NEAR(hit->lat, truth.latitude, 2e-6) << c.routeIndex;
        EXPECT_NEAR(hit->lng, truth.longitude, 2e-6) << c.routeIndex;
    }
    EXPECT_FALSE(NearestRoutePoint(t, gen::SampleDrive(o, 0).latitude + 0.01, gen::SampleDrive(o, 0).longitude, 50.0));
}
