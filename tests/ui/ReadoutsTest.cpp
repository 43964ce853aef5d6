// Per-second readout texts: formats, blanks, units, the last second, and the
// C-locale numbers under a decimal-comma locale.
#include "../telemetry/TestLogs.h"

#include "telemetry/GpsTelemetry.h"
#include "telemetry/Readouts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <optional>
#include <string>

using namespace trivex;
using namespace testlogs;

namespace {

// Second 0: a fix at 35.6789123 N, 52 km/h, 12.34 m, G-sensor 12 / 981 / -15.
// Second 1: no fix, G-sensor X 0. Second 2: a fix, G-sensor 5 / 6 / 7.
class ReadoutsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string log;
        log += Rmc(43200, "A", "3540.7347", "N", "13901.0000", "E", "28.08") + Gga(43200, "12.34");
        for (int i = 0; i < 5; ++i)
            log += Gse(12, 981, -15);
        log += Rmc(43201, "V", "", "", "", "", "") + Gga(43201, "");
        for (int i = 0; i < 5; ++i)
            log += Gse(0, 981, 15);
        log += Rmc(43202, "A", "3540.7347", "S", "13901.0000", "W", "100.0") + Gga(43202, "-3.06");
        for (int i = 0; i < 5; ++i)
            log += Gse(5, 6, 7);
        WriteFile(m_dir / "clip_00001.nmea", log);
        double lat = 0, lng = 0;
        m_gps.LoadGpsLog(m_dir / "clip_00001.nmea", 1, 3, lat, lng); // a log as long as its clip
        ASSERT_EQ(m_gps.IsFixValid(0), 1);
    }

    TempDir m_dir;
    telemetry::CGpsTelemetry m_gps;
};

} // namespace

TEST(Readouts, TimeText)
{
    const struct
    {
        int current, total;
        const char *text;
    } cases[] = {
        {75, 3725, " 00:01:15 / 01:02:05 "},
        {0, 0, " 00:00:00 / 00:00:00 "},
        {-4, 60, " 00:00:00 / 00:01:00 "},
        {61 * 3600 + 1, 61 * 3600 + 1, " 01:00:01 / 01:00:01 "}, // hours wrap at 60
        {2147483647, 2147483647, " 03:14:07 / 03:14:07 "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimeText(c.current, c.total), c.text) << c.current << " / " << c.total;
    // A clip of unknown length: its time alone.
    EXPECT_EQ(ElapsedText(3725), " 01:02:05 ");
    EXPECT_EQ(ElapsedText(-1), " 00:00:00 ");
}

TEST_F(ReadoutsTest, FixSpeedAltitudeAndForces)
{
    const ReadoutTexts r = ReadoutsFor(m_gps, 0, 10, SpeedUnit::Kph);
    EXPECT_EQ(r.latitude, "35.67891 N");
    EXPECT_EQ(r.longitude, "139.01667 E");
    EXPECT_EQ(r.altitude, "12.3 M");
    EXPECT_EQ(r.speed, " 52");
    EXPECT_EQ(r.needleSpeed, 52);
    EXPECT_EQ(r.unit, "km/h");
    EXPECT_EQ(r.gx, "0.012");
    EXPECT_EQ(r.gy, "0.981");
    EXPECT_EQ(r.gz, "-0.015");

    // 52 x 0.621371192 = 32.3, truncated.
    const ReadoutTexts mph = ReadoutsFor(m_gps, 0, 10, SpeedUnit::Mph);
    EXPECT_EQ(mph.speed, " 32");
    EXPECT_EQ(mph.needleSpeed, 32);
    EXPECT_EQ(mph.unit, "mph");

    const ReadoutTexts south = ReadoutsFor(m_gps, 2, 10, SpeedUnit::Kph);
    EXPECT_EQ(south.latitude, "35.67891 S");
    EXPECT_EQ(south.longitude, "139.01667 W");
    EXPECT_EQ(south.altitude, "-3.1 M");
    EXPECT_EQ(south.speed, "185");
}

TEST_F(ReadoutsTest, NoFixZeroXLastSecondAndOutsideTheLog)
{
    // No fix: blanks and speed 0; X = 0 blanks all three forces.
    const ReadoutTexts lost = ReadoutsFor(m_gps, 1, 10, SpeedUnit::Kph);
    EXPECT_EQ(lost.latitude, " ");
    EXPECT_EQ(lost.longitude, " ");
    EXPECT_EQ(lost.altitude, " ");
    EXPECT_EQ(lost.speed, "  0");
    EXPECT_EQ(lost.needleSpeed, 0);
    EXPECT_EQ(lost.gx + lost.gy + lost.gz, "   ");

    // The last second of the clip blanks everything, fix or not.
    const ReadoutTexts last = ReadoutsFor(m_gps, 2, 2, SpeedUnit::Mph);
    EXPECT_EQ(last.latitude + last.longitude + last.altitude + last.gx + last.gy + last.gz, "      ");
    EXPECT_EQ(last.speed, "  0");
    EXPECT_EQ(last.needleSpeed, 0);
    EXPECT_EQ(last.unit, "mph");

    // Beyond the log and at huge or negative seconds: no data, no crash.
    for (int s : {5, 2147483647, -7}) {
        const ReadoutTexts r = ReadoutsFor(m_gps, s, 2147483647, SpeedUnit::Kph);
        EXPECT_EQ(r.speed, s < 0 ? " 52" : "  0") << s; // a negative second reads as 0
    }
}

TEST_F(ReadoutsTest, NumbersStayInTheCLocaleUnderADecimalComma)
{
    // A German number format made in a scratch folder (the system may have none).
    const std::string locales = m_dir / "locales";
    std::filesystem::create_directories(locales);
    const std::string make = "localedef -i de_DE -f ISO-8859-1 '" + locales + "/de_DE' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "localedef could not make de_DE";
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale really uses a comma

    const ReadoutTexts r = ReadoutsFor(m_gps, 0, 10, SpeedUnit::Kph);
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(r.latitude, "35.67891 N");
    EXPECT_EQ(r.altitude, "12.3 M");
    EXPECT_EQ(r.gz, "-0.015");
    EXPECT_EQ(FixedText(1234567.25, 1), "1234567.2");
}

TEST(Readouts, PathsGoIntoTheGpsMessageAsText)
{
    const std::string caption = "An unknown error occurs when the system access %s";
    EXPECT_EQ(SubstitutePath(caption, "/d/%s%n%x_00001.nmea"),
              "An unknown error occurs when the system access /d/%s%n%x_00001.nmea");
    EXPECT_EQ(SubstitutePath("%s and %s %d", "p"), "p and p %d");
    EXPECT_EQ(SubstitutePath("no place", "p"), "no place");
}

TEST(Readouts, NeedleAngle)
{
    EXPECT_EQ(NeedleAngleDegrees(0), -90.0);
    EXPECT_EQ(NeedleAngleDegrees(90), 0.0);
    EXPECT_EQ(NeedleAngleDegrees(180), 90.0);
}

TEST(Readouts, CoordinatesWithFiveDecimalsAndTheirHemisphere)
{
    const struct
    {
        double degrees;
        bool latitude;
        const char *text;
    } cases[] = {
        {35.6789123, true, "35.67891 N"},
        {-33.8688197, true, "33.86882 S"},
        {151.2092955, false, "151.20930 E"},
        {-0.1275862, false, "0.12759 W"},
        {0.0, true, "0.00000 N"}, // the equator and the meridian count as north and east
        {0.0, false, "0.00000 E"},
        {-0.000001, true, "0.00000 S"}, // rounds to zero, still south of it
    };
    for (const auto &c : cases)
        EXPECT_EQ(CoordinateText(c.degrees, c.latitude), c.text) << c.degrees;
}

TEST(Readouts, RecordedDateAndTimeAtASecond)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t written = 1781730305; // 2026-06-17 21:05:05 UTC
    const struct
    {
        std::optional<std::int64_t> nameTime;
        std::time_t lastWrite;
        int total, second;
        const char *text;
    } cases[] = {
        // The name's time plus the second, whatever the file's time says.
        {1714552205, written, 60, 0, "2024-05-01 08:30:05"},
        {1714552205, written, 60, 59, "2024-05-01 08:31:04"},
        // No time in the name: the file was closed when the clip ended.
        {std::nullopt, written, 60, 0, "2026-06-17 21:04:05"},
        {std::nullopt, written, 60, 60, "2026-06-17 21:05:05"},
        {std::nullopt, written, 0, 3, "2026-06-17 21:05:08"}, // unknown length: counted from the write
        {std::nullopt, 0, 60, 3, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecordedAtText(c.nameTime, c.lastWrite, c.total, c.second), c.text) << c.second;
    unsetenv("TZ");
    tzset();
}

TEST(Readouts, CannotPlayNamesTheFileAndTheReason)
{
    EXPECT_EQ(CannotPlayText("Can not play video file", "/card/DCIM/REC_0002.MOV",
                             "Invalid data found when processing input"),
              "Can not play video file REC_0002.MOV: Invalid data found when processing input");
    EXPECT_EQ(CannotPlayText("Can not play video file", "REC.MOV", ""), "Can not play video file REC.MOV");
}
