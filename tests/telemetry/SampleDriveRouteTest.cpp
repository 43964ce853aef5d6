// The reader on logs of the sample-drive generator: three consecutive clips
// of one drive form the route in previous, current, next order.
#include "TestLogs.h"

#include "sample-drive/NmeaGen.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/TextConv.h"

#include <gtest/gtest.h>

#include <cmath>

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
}
