// Track export: every record keeps its own time and date, the drive is found
// by the route's rule, and the three formats say what the log says.
#include "TestLogs.h"

#include "sample-drive/NmeaGen.h"
#include "telemetry/TrackExport.h"
#include "telemetry/TripSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace telemetry;
using namespace testlogs;
namespace gen = trivex::nmeagen;

TEST(TrackExport, UtcFromTimeAndDateFields)
{
    struct Case
    {
        const char *time, *date, *utc; // utc nullptr: no time
    } cases[] = {
        {"083005.00", "150319", "2019-03-15T08:30:05Z"},
        {"083005.250", "150319", "2019-03-15T08:30:05.250Z"},
        {"235959", "311299", "1999-12-31T23:59:59Z"},
        {"000000", "010180", "1980-01-01T00:00:00Z"},
        {"120000", "290220", "2020-02-29T12:00:00Z"},
        {"120000", "290219", nullptr}, // no 29 February in 2019
        {"120000", "001219", nullptr},
        {"120000", "311319", nullptr},
        {"240000", "150319", nullptr},
        {"126000", "150319", nullptr},
        {"12000", "150319", nullptr},
        {"", "150319", nullptr},
        {"120000", "", nullptr},
        {"12a000", "150319", nullptr},
    };
    for (const auto &c : cases) {
        const auto ms = NmeaUtcMillis(c.time, c.date);
        ASSERT_EQ(ms.has_value(), c.utc != nullptr) << c.time << " " << c.date;
        if (ms) {
            EXPECT_EQ(FormatUtc(*ms), c.utc) << c.time << " " << c.date;
        }
    }
}

// Each record keeps its own time and date, across midnight too; a lost fix
// keeps its time; altitude comes from the GGA of the same time; a log
// shorter than its clip fills the clip's last seconds.
TEST(TrackExport, RecordsKeepTheirOwnTimeAndDate)
{
    TempDir dir;
    const std::string log = dir / "T_00001.nmea";
    WriteFile(log, Rmc(86398, "A", "3514.5000", "S", "13901.0000", "E", "10.0", "84.7", "231219") +
                       Gga(86398, "45.3") + Gse(1, 2, 1000) + Rmc(86399, "V", "", "", "", "", "", "", "231219") +
                       Rmc(0, "A", "3514.6000", "S", "13901.0000", "W", "0.5", "359.9", "241219") +
                       Gga(0, "46.0"));
    const ClipTrack t = ReadClipTrack(log, 5);
    ASSERT_TRUE(t.readable);
    EXPECT_EQ(t.name, "T_00001");
    EXPECT_EQ(t.seconds, 5);
    ASSERT_EQ(t.points.size(), 3u);
    const char *utc[] = {"2019-12-23T23:59:58Z", "2019-12-23T23:59:59Z", "2019-12-24T00:00:00Z"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.points[i].second, 2 + i);
        ASSERT_TRUE(t.points[i].utcMillis);
        EXPECT_EQ(FormatUtc(*t.points[i].utcMillis), utc[i]);
    }
    EXPECT_TRUE(t.points[0].fix);
    EXPECT_NEAR(t.points[0].latitude, -35.241667, 1e-6);
    EXPECT_NEAR(t.points[0].speedKmh, 18.52, 1e-9); // not truncated as the readout is
    EXPECT_NEAR(t.points[0].course, 84.7, 1e-9);
    EXPECT_TRUE(t.points[0].hasAltitude);
    EXPECT_DOUBLE_EQ(t.points[0].altitude, 45.3);
    EXPECT_FALSE(t.points[1].fix);
    EXPECT_FALSE(t.points[1].hasAltitude);
    EXPECT_NEAR(t.points[2].longitude, -139.016667, 1e-6);
    EXPECT_DOUBLE_EQ(t.points[2].altitude, 46.0);
    ASSERT_EQ(t.gsensor.size(), 1u);
    EXPECT_EQ(t.gsensor[0].sample, 24);

    EXPECT_FALSE(ReadClipTrack(dir / "missing.nmea").readable);
    EXPECT_FALSE(ReadClipTrack(dir.path()).readable); // a folder is no log
}

TEST(TrackExport, LogOfAClip)
{
    // The clip list's rule: the file name's ending, never a text inside the path.
    const std::pair<const char *, const char *> cases[] = {
        {"/d/clip_0001.MOV", "/d/clip_0001.nmea"},
        {"/d/clip_0001R.MOV", "/d/clip_0001.nmea"},
        {"/d/clip_0001.mp4", "/d/clip_0001.nmea"},
        {"/d/clip_0001.nmea", "/d/clip_0001.nmea"},
        {"/d/movie.MOV.bak", ""},
        {"/d/clip_0001.AVI", "/d/clip_0001.nmea"},
        {"/d/notes.txt", ""},
        {"/card/CAR.MOVIES/REC_00001.MOV", "/card/CAR.MOVIES/REC_00001.nmea"},
        {"/card/R.MOV/REC_00001R.MOV", "/card/R.MOV/REC_00001.nmea"},
    };
    for (const auto &[clip, log] : cases)
        EXPECT_EQ(LogPathOf(clip), log) << clip;
}

TEST(TrackExport, FormatFromNameOrExtension)
{
    EXPECT_EQ(TrackFormatNamed("KML"), TrackFormat::Kml);
    EXPECT_FALSE(TrackFormatNamed("shp"));
    const std::pair<const char *, std::optional<TrackFormat>> cases[] = {
        {"/d/trip.gpx", TrackFormat::Gpx}, {"/d/trip.KML", TrackFormat::Kml}, {"trip.Csv", TrackFormat::Csv},
        {"/d/trip", std::nullopt},         {"/d.gpx/trip", std::nullopt},     {"/d/trip.gpx.txt", std::nullopt},
    };
    for (const auto &[path, format] : cases)
        EXPECT_EQ(TrackFormatOfPath(path), format) << path;
}

// The file is replaced whole; a link in its place is replaced, not written
// through; a missing folder fails with a reason.
TEST(TrackExport, WriteTrackFileReplacesWhole)
{
    TempDir dir;
    const std::string target = dir / "elsewhere.txt";
    WriteFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), (dir / "t.gpx").c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteTrackFile(dir / "t.gpx", "<gpx/>", &error)) << error;
    EXPECT_EQ(ReadFile(dir / "t.gpx"), "<gpx/>");
    EXPECT_EQ(ReadFile(target), "keep");
    EXPECT_FALSE(WriteTrackFile(dir / "no/such/t.gpx", "x", &error));
    EXPECT_FALSE(error.empty());
}

// A track carries positions: the user's umask decides who may read it.
TEST(TrackExport, WriteTrackFileFollowsTheUmask)
{
    TempDir dir;
    const mode_t oldMask = ::umask(077);
    std::string error;
    EXPECT_TRUE(WriteTrackFile(dir / "private.gpx", "<gpx/>", &error)) << error;
    ::umask(027);
    EXPECT_TRUE(WriteTrackFile(dir / "group.kml", "<kml/>", &error)) << error;
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "private.gpx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "group.kml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Clips 1..4 are one drive; 5 comes ten minutes later; 6 is another day; 7
// and 8 have no fix at all and so join nothing, not even each other.
TEST(TrackExport, DriveByTheRoutesRule)
{
    TempDir dir;
    gen::NmeaOptions o;
    o.seconds = 60;
    auto write = [&](int number, int offset) {
        o.driveOffset = offset;
        ASSERT_TRUE(gen::WriteNmeaLog(dir / ("D_0000" + std::to_string(number) + ".nmea"), o));
    };
    for (int n = 1; n <= 4; ++n)
        write(n, 60 * (n - 1) + (n == 4 ? 200 : 0)); // 4 starts 260 s after 3: still under 500
    write(5, 260 + 180 + 600);
    o.day = 16;
    write(6, 1040 + 60);
    o.day = 15;
    o.gps = false;
    write(7, 0);
    write(8, 60);

    const std::vector<std::string> drive = {dir / "D_00001.nmea", dir / "D_00002.nmea", dir / "D_00003.nmea",
                                            dir / "D_00004.nmea"};
    EXPECT_EQ(DriveLogs(dir / "D_00003.nmea"), drive);
    EXPECT_EQ(DriveLogs(dir / "D_00001.nmea"), drive);
    EXPECT_EQ(DriveLogs(dir / "D_00005.nmea"), std::vector<std::string>{dir / "D_00005.nmea"});
    EXPECT_EQ(DriveLogs(dir / "D_00006.nmea"), std::vector<std::string>{dir / "D_00006.nmea"});
    EXPECT_EQ(DriveLogs(dir / "D_00007.nmea"), std::vector<std::string>{dir / "D_00007.nmea"});
}

TEST(TrackExport, FormatsLeaveOutOrMarkSecondsWithoutFix)
{
    TempDir dir;
    const std::string log = dir / "A&B,C_00001.nmea";
    WriteFile(log, Rmc(3600, "A") + Gga(3600, "12.5") + Gse(-5, 6, 998) + Gse(1, 2, 3) + Rmc(3601, "V") +
                       Gse(7, 8, 9) + Rmc(3602, "A", "3514.5000", "N", "13901.0000", "E", "20.0", "90.0"));
    ExportTrack track{"A&B,C", {ReadClipTrack(log)}};

    const std::string gpx = FormatGpx({track});
    EXPECT_NE(gpx.find("<name>A&amp;B,C</name>"), std::string::npos);
    size_t points = 0;
    for (size_t p = gpx.find("<trkpt "); p != std::string::npos; p = gpx.find("<trkpt ", p + 1))
        ++points;
    EXPECT_EQ(points, 2u);
    EXPECT_NE(gpx.find("<trkpt lat=\"35.2416667\" lon=\"139.0166667\"><ele>12.50</ele>"
                       "<time>2019-12-23T01:00:00Z</time>"),
              std::string::npos);
    EXPECT_NE(gpx.find("<gpxtpx:speed>10.289</gpxtpx:speed><gpxtpx:course>90.00</gpxtpx:course>"),
              std::string::npos);
    EXPECT_EQ(gpx.find("01:00:01Z"), std::string::npos);

    // KML: the line carries each fix's time; a fix without altitude has none.
    const std::string kml = FormatKml({track});
    EXPECT_NE(kml.find("<gx:Track>\n        <when>2019-12-23T01:00:00Z</when>\n        "
                       "<when>2019-12-23T01:00:02Z</when>\n"
                       "        <gx:coord>139.0166667 35.2416667 12.50</gx:coord>\n"
                       "        <gx:coord>139.0166667 35.2416667</gx:coord>\n      </gx:Track>"),
              std::string::npos)
        << kml;
    EXPECT_EQ(kml.find("<LineString>"), std::string::npos);

    EXPECT_EQ(FormatCsv({track}),
              "clip,kind,utc,offset_s,fix,latitude,longitude,speed_kmh,course_deg,altitude_m,gx_mg,gy_mg,gz_mg\n"
              "\"A&B,C_00001\",gps,2019-12-23T01:00:00Z,0,1,35.2416667,139.0166667,18.52,84.70,12.50,,,\n"
              "\"A&B,C_00001\",gps,2019-12-23T01:00:01Z,1,0,,,,,,,,\n"
              "\"A&B,C_00001\",gps,2019-12-23T01:00:02Z,2,1,35.2416667,139.0166667,37.04,90.00,,,,\n"
              // Three samples are the last three fifths of the log's three seconds.
              "\"A&B,C_00001\",gsensor,,2.4,,,,,,,-5,6,998\n"
              "\"A&B,C_00001\",gsensor,,2.6,,,,,,,1,2,3\n"
              "\"A&B,C_00001\",gsensor,,2.8,,,,,,,7,8,9\n");
}

// A single fix is a point, not a line of one coordinate; fixes without
// times make a plain line; a track without any fix leaves nothing to write.
TEST(TrackExport, KmlShapesAndEmptyExports)
{
    TempDir dir;
    WriteFile(dir / "one_00001.nmea", Rmc(100, "V") + Rmc(101, "A") + Gse(1, 2, 1000));
    WriteFile(dir / "untimed_00001.nmea",
              Rmc(100, "A", "3514.5000", "N", "13901.0000", "E", "10", "0", "") +
                  Rmc(101, "A", "3514.6000", "N", "13901.0000", "E", "10", "0", ""));
    WriteFile(dir / "nofix_00001.nmea", Rmc(100, "V") + Gse(1, 2, 1000));
    WriteFile(dir / "empty_00001.nmea", "$GPGSV,1,1,00*79\r\n");
    auto track = [&](const char *name) {
        return ExportTrack{name, {ReadClipTrack(dir / (std::string(name) + "_00001.nmea"))}};
    };

    const std::string one = FormatKml({track("one")});
    EXPECT_EQ(one.find("<LineString>"), std::string::npos);
    EXPECT_EQ(one.find("<gx:Track>"), std::string::npos);
    EXPECT_NE(one.find("<Point><coordinates>139.0166667,35.2416667</coordinates></Point>"),
              std::string::npos);
    const std::string untimed = FormatKml({track("untimed")});
    EXPECT_NE(untimed.find("<LineString>"), std::string::npos);
    EXPECT_EQ(untimed.find("<gx:Track>"), std::string::npos);

    const struct
    {
        const char *name;
        TrackFormat format;
        const char *missing;
    } cases[] = {
        {"one", TrackFormat::Kml, ""},
        {"nofix", TrackFormat::Gpx, "no GPS fix"},
        {"nofix", TrackFormat::Kml, "no GPS fix"},
        {"nofix", TrackFormat::Csv, ""}, // its G-sensor rows
        {"empty", TrackFormat::Csv, "no GPS or G-sensor record"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MissingExportContent(c.format, {track(c.name)}), c.missing) << c.name;
    EXPECT_EQ(MissingExportContent(TrackFormat::Gpx, {}), "no GPS fix");
}

// A name that is not UTF-8 (Latin-1 from an old card) still gives XML that
// a reader accepts; CSV names a spreadsheet would run are quoted as text.
TEST(TrackExport, NamesInXmlAndCsv)
{
    TempDir dir;
    const std::string latin1 = "Fahrt M\xfcnchen\x85_00001"; // u umlaut, and a C1 byte
    WriteFile(dir / (latin1 + ".nmea"), Rmc(100, "A") + Rmc(101, "A"));
    const ExportTrack track{latin1, {ReadClipTrack(dir / (latin1 + ".nmea"))}};
    for (const std::string &doc : {FormatGpx({track}), FormatKml({track})}) {
        WriteFile(dir / "doc.xml", doc);
        EXPECT_EQ(std::system(("xmllint --noout " + (dir / "doc.xml") + " 2>/dev/null").c_str()), 0) << doc;
        EXPECT_NE(doc.find("<name>Fahrt M\xc3\xbcnchen\xef\xbf\xbd_00001</name>"), std::string::npos) << doc;
    }

    const struct
    {
        const char *name, *cell;
    } cases[] = {
        {"=HYPERLINK(1)_00001", "\"'=HYPERLINK(1)_00001\""},
        {"+1_00001", "\"'+1_00001\""},
        {"-1_00001", "\"'-1_00001\""},
        {"@SUM(1)_00001", "\"'@SUM(1)_00001\""},
        {"plain_00001", "plain_00001"},
        {"a=b_00001", "a=b_00001"},
    };
    for (const auto &c : cases) {
        WriteFile(dir / (std::string(c.name) + ".nmea"), Rmc(100, "A", "3514.5000", "S", "13901.0000", "W"));
        const std::string csv =
            FormatCsv({ExportTrack{c.name, {ReadClipTrack(dir / (std::string(c.name) + ".nmea"))}}});
        const std::string row = csv.substr(csv.find('\n') + 1);
        EXPECT_EQ(row.substr(0, row.find(",gps,")), c.cell) << c.name;
        EXPECT_NE(row.find(",1,-35.2416667,-139.0166667,"), std::string::npos) << row; // numbers stay numbers
    }
}

// Over the generator's drive: distance against the integral of its speed,
// moving time, top speed and the average that follows.
TEST(TripSummary, GeneratedDrive)
{
    TempDir dir;
    gen::NmeaOptions o;
    o.seconds = 60;
    o.lostFixFrom = 70;
    o.lostFixTo = 72;
    std::vector<ClipTrack> clips;
    for (int clip = 0; clip < 2; ++clip) {
        o.driveOffset = 60 * clip;
        const std::string path = dir / ("S_0000" + std::to_string(clip + 1) + ".nmea");
        ASSERT_TRUE(gen::WriteNmeaLog(path, o));
        clips.push_back(ReadClipTrack(path, 60));
    }
    // A second counts when it ends at a moving fix: the way from the fix
    // before it, and the seconds between them (the lost fix is bridged).
    double truthMeters = 0;
    int truthMoving = 0;
    int previousFix = 0;
    for (int s = 1; s < 120; ++s) {
        if (s >= o.lostFixFrom && s <= o.lostFixTo)
            continue;
        if (gen::SampleDrive(o, s).speedKmh >= kMovingSpeedKmh) {
            for (int k = 0; k < 20 * (s - previousFix); ++k)
                truthMeters += gen::SampleDrive(o, previousFix + (k + 0.5) / 20).speedKmh / 3.6 / 20;
            truthMoving += s - previousFix;
        }
        previousFix = s;
    }
    const TripSummary s = SummariseTrip(clips);
    EXPECT_NEAR(s.distanceMeters, truthMeters, truthMeters * 0.003);
    EXPECT_EQ(s.movingSeconds, truthMoving);
    EXPECT_EQ(s.fixSeconds, 117);
    EXPECT_NEAR(s.topSpeedKmh, 90.0, 0.01);
    EXPECT_NEAR(s.averageMovingKmh, s.distanceMeters / truthMoving * 3.6, 1e-9);
    EXPECT_EQ(truthMoving, 110); // seconds 3 to 57 and 63 to 117, the lost 70 to 72 bridged
    // The playing clip's drive gives the same.
    const TripSummary drive = SummariseDrive(dir / "S_00002.MOV");
    EXPECT_DOUBLE_EQ(drive.distanceMeters, s.distanceMeters);
    EXPECT_EQ(drive.movingSeconds, s.movingSeconds);
    EXPECT_EQ(SummariseDrive(dir / "S_00003.MOV").fixSeconds, 0);

    EXPECT_EQ(FormatTripSummary(TripSummary{12346.0, 3723, 90.4, 45.66, 4000}),
              "12.35 km, moving 1:02:03, top 90 km/h, average 45.7 km/h");
    EXPECT_EQ(SummariseTrip({}).averageMovingKmh, 0.0);
}

// A car standing 300 s while its fixes wander +-3 m, a single fix thrown
// 2 km off, a receiver that jumps 3 km for good, and a normal drive (36 km/h
// due east): only the driving counts, outliers are dropped, and the average
// is the distance over the seconds it was covered in.
TEST(TripSummary, JitterOutliersAndJumps)
{
    constexpr double kMetersPerDegree = 111195.08; // haversine's, on the mean radius
    constexpr double kLat = 47.0, kLon = 8.0;
    const double cosLat = std::cos(kLat * 3.14159265358979323846 / 180);
    // Points from metres east and north of the start, one a second.
    struct Leg
    {
        int seconds;
        double eastPerSecond, speedKmh;
        double jitterMeters;
        int offAt = -1;    // this second's fix lies 2 km north, alone
        int jumpFrom = -1; // from this second on every fix lies 3 km north
    };
    auto track = [&](const std::vector<Leg> &legs) {
        ClipTrack clip;
        unsigned seed = 7;
        auto jitter = [&seed](double amplitude) {
            seed = seed * 1103515245u + 12345u;
            return amplitude * (static_cast<int>((seed >> 16) % 2001) - 1000) / 1000.0;
        };
        double east = 0;
        int second = 0;
        for (const Leg &leg : legs) {
            for (int s = 0; s < leg.seconds; ++s, ++second) {
                east += leg.eastPerSecond;
                double north = 0;
                if (s == leg.offAt)
                    north += 2000;
                if (leg.jumpFrom >= 0 && s >= leg.jumpFrom)
                    north += 3000;
                TrackPoint p;
                p.second = second;
                p.fix = true;
                p.latitude = kLat + (north + jitter(leg.jitterMeters)) / kMetersPerDegree;
                p.longitude = kLon + (east + jitter(leg.jitterMeters)) / (kMetersPerDegree * cosLat);
                p.speedKmh = leg.speedKmh > 0 ? leg.speedKmh : 1.0; // a standing receiver's drift
                p.utcMillis = 1552638600000LL + 1000LL * second;
                clip.points.push_back(p);
            }
        }
        return SummariseTrip({clip});
    };
    struct Case
    {
        const char *name;
        std::vector<Leg> legs;
        double meters;
        int moving;
        double top;
    } cases[] = {
        {"parked with jitter", {{300, 0, 0, 3}}, 0, 0, 1.0},
        {"normal drive", {{60, 10, 36, 0}}, 590, 59, 36},
        {"drive with one fix 2 km off", {{60, 10, 36, 0, 30}}, 590, 59, 36},
        // Two fixes of the new place are dropped, the third is kept.
        {"receiver jumps 3 km for good", {{60, 10, 36, 0, -1, 30}}, 290 + 270, 29 + 27, 36},
        {"parked, then away", {{300, 0, 0, 3}, {60, 10, 36, 0}}, 600, 60, 36},
    };
    for (const Case &c : cases) {
        const TripSummary s = track(c.legs);
        EXPECT_NEAR(s.distanceMeters, c.meters, 5) << c.name;
        EXPECT_EQ(s.movingSeconds, c.moving) << c.name;
        EXPECT_NEAR(s.topSpeedKmh, c.top, 0.01) << c.name;
        if (c.moving > 0)
            EXPECT_NEAR(s.averageMovingKmh, 36, 0.5) << c.name;
        else
            EXPECT_EQ(s.averageMovingKmh, 0) << c.name;
    }
}

TEST(TripSummary, Haversine)
{
    // One degree of latitude, and a quarter of the equator.
    EXPECT_NEAR(HaversineMeters(47.0, 8.0, 48.0, 8.0), 111195.1, 0.5);
    EXPECT_NEAR(HaversineMeters(0.0, 0.0, 0.0, 90.0), 10007557.0, 5.0);
    EXPECT_EQ(HaversineMeters(35.0, 139.0, 35.0, 139.0), 0.0);
    EXPECT_NEAR(HaversineMeters(0.0, 179.9, 0.0, -179.9), 22239.0, 1.0); // across the date line
}
