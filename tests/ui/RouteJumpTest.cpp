// A route click into another clip: which listed clip starts, and the seek
// that waits for that clip's telemetry and for nothing else.
#include "ui/RouteJump.h"

#include "sample-drive/NmeaGen.h"
#include "telemetry/GpsTelemetry.h"

#include <gtest/gtest.h>

#include <set>

using trivex::RouteJump;
namespace gen = trivex::nmeagen;

namespace {

// A clip of the generator's drive, 20 s from drive second `offset`, read as the viewer reads it.
telemetry::CGpsTelemetry ClipTelemetry(gen::NmeaOptions &o, int offset)
{
    o.seconds = 20;
    o.driveOffset = offset;
    telemetry::CGpsTelemetry t;
    double lat = 0.0, lng = 0.0;
    t.LoadGpsText(gen::MakeNmeaLog(o), 20, lat, lng);
    return t;
}

} // namespace

TEST(RouteJump, StartsTheFirstListedClipOfTheLog)
{
    const std::vector<std::string> rows = {"/c/REC_00001.MOV", "/c/REC_00001R.MOV", "/c/REC_00002R.MOV",
                                           "/c/REC_00002.MOV", "/c/REC_00003.MOV"};
    const std::set<std::string> files(rows.begin(), rows.end());
    const auto exists = [&](const std::string &p) { return files.count(p) > 0; };
    const auto pathAt = [&](int row) -> std::optional<std::string> {
        return row >= 0 && row < int(rows.size()) ? std::optional(rows[size_t(row)]) : std::nullopt;
    };
    EXPECT_EQ(RouteJump::RowOfLog("/c/REC_00001.nmea", int(rows.size()), pathAt, exists), 0);
    // A rear twin listed first plays its front all the same.
    EXPECT_EQ(RouteJump::RowOfLog("/c/REC_00002.nmea", int(rows.size()), pathAt, exists), 2);
    EXPECT_EQ(RouteJump::RowOfLog("/c/REC_00004.nmea", int(rows.size()), pathAt, exists), -1);
    EXPECT_EQ(RouteJump::RowOfLog("", int(rows.size()), pathAt, exists), -1);
    // Not listed: the clip named after the log, when it is there.
    EXPECT_EQ(RouteJump::ClipOfLog("/c/REC_00003.nmea", exists), "/c/REC_00003.MOV");
    EXPECT_EQ(RouteJump::ClipOfLog("/c/REC_00004.nmea", exists), "");
}

TEST(RouteJump, SeeksOnceWhenTheClickedClipsTelemetryIsIn)
{
    gen::NmeaOptions o;
    const telemetry::CGpsTelemetry first = ClipTelemetry(o, 0);
    const telemetry::CGpsTelemetry second = ClipTelemetry(o, 20);
    const gen::DriveSample at = gen::SampleDrive(o, 20 + 12);

    RouteJump jump;
    jump.Arm("/c/REC_00002.nmea", at.latitude, at.longitude);
    // The clip that played before: its late telemetry is no reason to seek.
    EXPECT_EQ(jump.SecondWhenLoaded("/c/REC_00001.nmea", first), std::nullopt);
    jump.ClipStarted("/c/REC_00002.nmea");
    EXPECT_EQ(jump.SecondWhenLoaded("/c/REC_00002.nmea", second), 12);
    EXPECT_FALSE(jump.Armed());
    EXPECT_EQ(jump.SecondWhenLoaded("/c/REC_00002.nmea", second), std::nullopt); // once

    // Another clip started meanwhile (the user chose one, or the start
    // failed and the drive went on): the jump is dropped for good.
    jump.Arm("/c/REC_00002.nmea", at.latitude, at.longitude);
    jump.ClipStarted("/c/REC_00003.nmea");
    EXPECT_FALSE(jump.Armed());
    EXPECT_EQ(jump.SecondWhenLoaded("/c/REC_00002.nmea", second), std::nullopt);

    // The position is not on that clip's route: nothing to seek to.
    jump.Arm("/c/REC_00001.nmea", at.latitude, at.longitude);
    EXPECT_EQ(jump.SecondWhenLoaded("/c/REC_00001.nmea", first), std::nullopt);
}
