/*
 * Tests the NMEA log generator by parsing its text back into sentences. Parse checks each line's
 * CR LF framing, checksum and field limits, and splits fields on commas. OfKind filters sentences
 * by type, and Degrees turns coordinate fields into signed degrees. With these, the tests check
 * the per-second sentence pattern, the drive's speeds, turns and g-forces, continuity between
 * logs, the effect of each option, a one-hour log and writing to a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "MediaDecode.h"
#include "sample-drive/NmeaGen.h"

namespace {

using namespace trivex::nmeagen;

struct Sentence
{
    std::vector<std::string> fields; // fields[0] is the identifier with "$"
    // Access is bounds-checked, so a missing field throws instead of reading past the end.
    const std::string &operator[](size_t i) const { return fields.at(i); }
    // Strips the "$" and the two-letter talker, so "$GPRMC" and "$GNRMC" both give "RMC".
    std::string Kind() const { return fields[0] == "$GSENSOR" ? "GSENSOR" : fields[0].substr(3); }
};

// Splits a log into sentences, checking the framing of every line on the way.
std::vector<Sentence> Parse(const std::string &text)
{
    std::vector<Sentence> out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "line without CR LF at " << pos;
        // A last line without CR LF is recorded as a failure and ends parsing.
        if (end == std::string::npos) {
            break;
        }
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        const size_t star = line.find('*');
        EXPECT_TRUE(line.size() > 1 && line[0] == '$') << line;
        // The checksum must be exactly two characters after '*', so '*' must sit three from the
        // end. Lines failing this are recorded and then skipped.
        EXPECT_EQ(star, line.size() - 3) << line;
        if (star == std::string::npos || star + 3 != line.size()) {
            continue;
        }
        // Parses the two hex digits. The value must match both the generator's own NmeaChecksum
        // and an independent XOR.
        const unsigned sum = static_cast<unsigned>(std::strtoul(line.substr(star + 1).c_str(), nullptr, 16));
        EXPECT_EQ(sum, NmeaChecksum(line)) << line;
        uint8_t recount = 0;
        // XORs every character strictly between '$' and '*'.
        for (size_t i = 1; i < star; ++i) {
            recount ^= static_cast<uint8_t>(line[i]);
        }
        EXPECT_EQ(sum, recount) << line;

        Sentence s;
        size_t start = 0;
        const std::string body = line.substr(0, star);
        for (;;) {
            const size_t comma = body.find(',', start);
            // When no comma is left, comma - start with npos takes the rest of the body and the
            // loop ends. An empty field between two commas is kept as an empty string.
            s.fields.push_back(body.substr(start, comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        // The reader's slots: at most 22 fields of at most 19 characters.
        EXPECT_LE(s.fields.size(), 21u) << line;
        for (const std::string &f : s.fields) {
            EXPECT_LE(f.size(), 19u) << line;
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<Sentence> OfKind(const std::vector<Sentence> &all, const std::string &kind)
{
    std::vector<Sentence> out;
    // Sentences keep their order in the log.
    std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                 [&](const Sentence &s) { return s.Kind() == kind; });
    return out;
}

// ddmm.mmmm / dddmm.mmmm with hemisphere to signed degrees, as the reader converts.
double Degrees(const std::string &value, const std::string &hemisphere)
{
    // For example, "3351.408" with "S" gives deg = 33 and 51.408 / 60 = 0.8568, so the result is
    // -33.8568.
    double v = std::atof(value.c_str());
    double deg = std::floor(v / 100);
    double result = deg + (v - deg * 100) / 60;
    return hemisphere == "S" || hemisphere == "W" ? -result : result;
}

TEST(NmeaLog, EverySecondHasOneRmcOneGgaAndFiveGSensorLines)
{
    NmeaOptions o;
    o.seconds = 60;
    const std::vector<Sentence> all = Parse(MakeNmeaLog(o));
    // Each second holds 7 sentences: RMC, GGA, then five GSENSOR.
    ASSERT_EQ(all.size(), 60u * 7);
    for (int s = 0; s < 60; ++s) {
        EXPECT_EQ(all[s * 7][0], "$GPRMC");
        EXPECT_EQ(all[s * 7 + 1][0], "$GPGGA");
        for (int k = 2; k < 7; ++k) {
            EXPECT_EQ(all[s * 7 + k][0], "$GSENSOR");
            EXPECT_EQ(all[s * 7 + k].fields.size(), 4u);
        }
        const Sentence &rmc = all[s * 7];
        ASSERT_EQ(rmc.fields.size(), 13u);
        char time[8];
        // Times count on from 08:30:00 by one second per group. For example, second 5 is "083005".
        std::snprintf(time, sizeof time, "0830%02d", s);
        EXPECT_EQ(rmc[1].substr(0, 6), time);
        EXPECT_EQ(rmc[2], "A");
        EXPECT_EQ(rmc[9], "150319");
        ASSERT_EQ(all[s * 7 + 1].fields.size(), 15u);
        // The GGA carries the same time field as the RMC before it.
        EXPECT_EQ(all[s * 7 + 1][1], rmc[1]);
    }
}

TEST(NmeaLog, DriveHasStopsSpeedChangesTurnsAndABrakingEvent)
{
    NmeaOptions o;
    o.seconds = 60;
    const std::vector<Sentence> all = Parse(MakeNmeaLog(o));
    std::vector<int> speeds;
    std::vector<double> courses;
    for (const Sentence &rmc : OfKind(all, "RMC")) {
        // Converts knots to km/h, truncated. For example, 46 knots is 85.19 km/h and counts as 85.
        speeds.push_back(static_cast<int>(std::atof(rmc[7].c_str()) * 1.852));
        courses.push_back(std::atof(rmc[8].c_str()));
    }
    EXPECT_EQ(*std::min_element(speeds.begin(), speeds.end()), 0);
    EXPECT_GE(*std::max_element(speeds.begin(), speeds.end()), 85);
    EXPECT_GE(std::count(speeds.begin(), speeds.end(), 0), 3); // a stop, not a single sample
    // Turns: the course swings by tens of degrees within the minute.
    EXPECT_GT(*std::max_element(courses.begin(), courses.end()) -
                  *std::min_element(courses.begin(), courses.end()),
              60);

    // minZ starts at 2000, above any expected Z, and minX starts at 0, so minX stays 0 unless some
    // X is negative.
    int minX = 0, maxAbsY = 0, minZ = 2000, maxZ = 0;
    for (const Sentence &g : OfKind(all, "GSENSOR")) {
        minX = std::min(minX, std::atoi(g[1].c_str()));
        maxAbsY = std::max(maxAbsY, std::abs(std::atoi(g[2].c_str())));
        minZ = std::min(minZ, std::atoi(g[3].c_str()));
        maxZ = std::max(maxZ, std::atoi(g[3].c_str()));
    }
    EXPECT_LT(minX, -500);   // hard braking
    EXPECT_GT(maxAbsY, 250); // cornering
    EXPECT_GT(minZ, 900);
    EXPECT_LT(maxZ, 1100);

    // Positions are the drive's own, to the precision of the log.
    const std::vector<Sentence> rmcs = OfKind(all, "RMC");
    for (int s : {0, 17, 36, 59}) {
        // SampleDrive gives the exact position for second s, and the logged one must match within
        // 2e-6 degrees.
        const DriveSample truth = SampleDrive(o, s);
        EXPECT_NEAR(Degrees(rmcs[s][3], rmcs[s][4]), truth.latitude, 2e-6) << s;
        EXPECT_NEAR(Degrees(rmcs[s][5], rmcs[s][6]), truth.longitude, 2e-6) << s;
    }
}

TEST(NmeaLog, ConsecutiveLogsContinueOneDrive)
{
    NmeaOptions whole, first, second;
    whole.seconds = 20;
    first.seconds = 10;
    second.seconds = 10;
    second.driveOffset = 10;
    // Split at 10 s, the two halves joined must equal the 20-second log byte for byte.
    EXPECT_EQ(MakeNmeaLog(first) + MakeNmeaLog(second), MakeNmeaLog(whole));
    const std::vector<Sentence> next = OfKind(Parse(MakeNmeaLog(second)), "RMC");
    EXPECT_EQ(next.front()[1], "083010.00");
    EXPECT_EQ(next.front()[9], "150319");
}

TEST(NmeaLog, OptionsShapeTheLog)
{
    struct Case
    {
        const char *name;
        void (*set)(NmeaOptions &);
        void (*check)(const std::vector<Sentence> &);
    } cases[] = {
        {"lost fix",
         [](NmeaOptions &o) {
             // The lost-fix bounds are in drive seconds. With offset 10, drive seconds 13 and 14
             // are log seconds 3 and 4, both included.
             o.driveOffset = 10;
             o.lostFixFrom = 13;
             o.lostFixTo = 14;
         },
         [](const std::vector<Sentence> &all) {
             const auto rmc = OfKind(all, "RMC"), gga = OfKind(all, "GGA");
             ASSERT_EQ(rmc.size(), 10u);
             for (int s = 0; s < 10; ++s) {
                 const bool lost = s == 3 || s == 4;
                 EXPECT_EQ(rmc[s][2], lost ? "V" : "A") << s;
                 // During the lost fix, status is V and the latitude is empty, but the date stays.
                 // The GGA fix quality drops to 0.
                 EXPECT_EQ(rmc[s][3].empty(), lost) << s;
                 EXPECT_EQ(rmc[s][9], "150319") << s;
                 EXPECT_EQ(gga[s][6], lost ? "0" : "1") << s;
             }
             EXPECT_EQ(OfKind(all, "GSENSOR").size(), 50u);
         }},
        {"no gps", [](NmeaOptions &o) { o.gps = false; },
         [](const std::vector<Sentence> &all) {
             // Ten seconds of five GSENSOR lines each, and nothing else.
             EXPECT_EQ(all.size(), 50u);
             EXPECT_EQ(OfKind(all, "GSENSOR").size(), 50u);
         }},
        {"no g-sensor", [](NmeaOptions &o) { o.gsensor = false; },
         [](const std::vector<Sentence> &all) {
             // Only RMC and GGA remain, two per second.
             EXPECT_EQ(all.size(), 20u);
             EXPECT_EQ(OfKind(all, "GSENSOR").size(), 0u);
         }},
        {"short log", [](NmeaOptions &o) { o.skipLeading = 4; },
         [](const std::vector<Sentence> &all) {
             // Skipping 4 leading seconds leaves 6 RMC starting at 08:30:04, and 30 GSENSOR lines.
             const auto rmc = OfKind(all, "RMC");
             ASSERT_EQ(rmc.size(), 6u);
             EXPECT_EQ(rmc.front()[1], "083004.00");
             EXPECT_EQ(OfKind(all, "GSENSOR").size(), 30u);
         }},
        {"GN talker, south-west",
         [](NmeaOptions &o) {
             o.talker = "GN";
             o.originLatitude = -33.8568;
             o.originLongitude = -70.6693;
         },
         [](const std::vector<Sentence> &all) {
             const auto rmc = OfKind(all, "RMC");
             ASSERT_EQ(rmc.size(), 10u);
             EXPECT_EQ(rmc[0][0], "$GNRMC");
             EXPECT_EQ(OfKind(all, "GGA")[0][0], "$GNGGA");
             EXPECT_EQ(rmc[0][4], "S");
             EXPECT_EQ(rmc[0][6], "W");
             // The origin must read back through Degrees with its sign.
             EXPECT_NEAR(Degrees(rmc[0][3], rmc[0][4]), -33.8568, 2e-6);
             EXPECT_NEAR(Degrees(rmc[0][5], rmc[0][6]), -70.6693, 2e-6);
         }},
        {"midnight",
         [](NmeaOptions &o) {
             o.year = 2019;
             o.month = 12;
             o.day = 31;
             o.hour = 23;
             o.minute = 59;
             o.second = 58;
         },
         [](const std::vector<Sentence> &all) {
             const auto rmc = OfKind(all, "RMC");
             EXPECT_EQ(rmc[1][1], "235959.00");
             EXPECT_EQ(rmc[1][9], "311219");
             EXPECT_EQ(rmc[2][1], "000000.00");
             EXPECT_EQ(rmc[2][9], "010120");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NmeaOptions o;
        o.seconds = 10;
        c.set(o);
        c.check(Parse(MakeNmeaLog(o)));
    }
}

TEST(NmeaLog, OneHourLogStaysWellFormed)
{
    NmeaOptions o;
    o.seconds = 3600;
    const std::vector<Sentence> all = Parse(MakeNmeaLog(o));
    const auto rmc = OfKind(all, "RMC");
    ASSERT_EQ(rmc.size(), 3600u);
    EXPECT_EQ(OfKind(all, "GSENSOR").size(), 18000u);
    // 3600 seconds from 08:30:00 ends at 09:29:59.
    EXPECT_EQ(rmc.back()[1], "092959.00");
    // The drive repeats its minute but keeps moving on.
    EXPECT_GT(std::fabs(Degrees(rmc.back()[3], "N") - Degrees(rmc[0][3], "N")) +
                  std::fabs(Degrees(rmc.back()[5], "E") - Degrees(rmc[0][5], "E")),
              0.01);
}

TEST(NmeaLog, WritesTheTextToAFile)
{
    mediatest::TempDir dir;
    NmeaOptions o;
    o.seconds = 5;
    // The written file must equal MakeNmeaLog for the same options.
    ASSERT_TRUE(WriteNmeaLog(dir / "a.nmea", o));
    EXPECT_EQ(mediatest::ReadFile(dir / "a.nmea"), MakeNmeaLog(o));
    std::string error;
    // A missing directory makes the write fail with a non-empty error.
    EXPECT_FALSE(WriteNmeaLog(dir / "no/such/dir/a.nmea", o, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
