// The GPS log reader: columns, padding, flags, route and route file.
#include "TestLogs.h"
#include "../support/FifoGuard.h"

#include "telemetry/FileRead.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/TextConv.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

using namespace telemetry;
using namespace testlogs;

namespace {

std::vector<std::string> Entries(const CGpsTelemetry &t, CGpsTelemetry::Column c)
{
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < t.GetColumn(c).Size(); ++i)
        out.emplace_back(t.GetColumn(c).At(i));
    return out;
}

struct Loaded
{
    double lat = 0.0;
    double lng = 0.0;
};

Loaded Load(CGpsTelemetry &t, const std::string &path, int total, int readable = 1)
{
    Loaded l;
    t.LoadGpsLog(path, readable, total, l.lat, l.lng);
    return l;
}

} // namespace

TEST(GpsTelemetry, ShortLogIsPaddedToTheEndOfTheClip)
{
    TempDir dir;
    std::string log;
    for (int s = 0; s < 57; ++s)
        log += Rmc(43200 + s, "A", "3514.5000", "N", "13901.0000", "E", std::to_string(s) + ".0") +
               Gga(43200 + s, "12.5");
    WriteFile(dir / "clip_00007.nmea", log);

    CGpsTelemetry t;
    const Loaded first = Load(t, dir / "clip_00007.nmea", 60);
    EXPECT_EQ(t.m_hasGps, 1);
    EXPECT_EQ(t.m_hasGSensor, 0);
    EXPECT_EQ(FormatFixed6(first.lat), "35.241667");
    EXPECT_EQ(FormatFixed6(first.lng), "139.016667");

    for (auto c : {CGpsTelemetry::kFix, CGpsTelemetry::kLat, CGpsTelemetry::kLng, CGpsTelemetry::kSpeed,
                   CGpsTelemetry::kCourse, CGpsTelemetry::kAlt}) {
        ASSERT_EQ(t.GetColumn(c).Size(), 60) << CGpsTelemetry::ColumnName(c);
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(t.GetColumn(c).At(s), "0") << CGpsTelemetry::ColumnName(c) << " " << s;
    }
    EXPECT_EQ(t.IsFixValid(2), 0);
    EXPECT_EQ(t.IsFixValid(3), 1); // the first record
    EXPECT_EQ(t.GetColumn(CGpsTelemetry::kLat).At(3), "35.241667");
    EXPECT_EQ(t.GetColumn(CGpsTelemetry::kSpeed).At(3), "0.000000");
    EXPECT_EQ(t.GetColumn(CGpsTelemetry::kSpeed).At(59), "103.000000"); // 56 knots
    EXPECT_EQ(t.GetAltitude(59), 12.5);
    EXPECT_TRUE(t.GetColumn(CGpsTelemetry::kAccelX).Empty());

    // Out-of-range lookups read as no data.
    EXPECT_EQ(t.IsFixValid(60), 0);
    EXPECT_EQ(t.IsFixValid(-1), 0);
    EXPECT_EQ(t.GetLatitude(1000), 0.0);
    EXPECT_EQ(t.GetAccelX(0), 0);
}

TEST(GpsTelemetry, EntryTextsOfEveryColumn)
{
    TempDir dir;
    std::string log = "garbage before the first sentence ";
    log += Rmc(100, "A", "3514.5000", "S", "13901.0000", "W", "10.0", "84.7");
    log += "$GPGSV,3,1,11,03,03,111,00*74\r\n"; // other sentences are skipped
    log += Rmc(101, "V", "3514.5000", "S", "13901.0000", "W", "10.0", "84.7", "231219", "GN");
    log += Gga(100, "45.3");
    for (int i = 0; i < 7; ++i)
        log += Gse(i * 100, -i, 1000 + i);
    WriteFile(dir / "a.nmea", log);

    CGpsTelemetry t;
    const Loaded first = Load(t, dir / "a.nmea", 1);
    EXPECT_EQ(FormatFixed6(first.lat), "-35.241667");
    EXPECT_EQ(FormatFixed6(first.lng), "-139.016667");

    using V = std::vector<std::string>;
    // More records than the clip has seconds are all kept.
    EXPECT_EQ(Entries(t, CGpsTelemetry::kFix), (V{"1", "0"}));
    EXPECT_EQ(Entries(t, CGpsTelemetry::kLat), (V{"-35.241667", "0"}));
    EXPECT_EQ(Entries(t, CGpsTelemetry::kLng), (V{"-139.016667", "0"}));
    EXPECT_EQ(Entries(t, CGpsTelemetry::kSpeed), (V{"18.000000", "0"}));
    EXPECT_EQ(Entries(t, CGpsTelemetry::kCourse), (V{"84.000000", "0"}));
    EXPECT_EQ(Entries(t, CGpsTelemetry::kAlt), (V{"45.300000"}));
    EXPECT_EQ(Entries(t, CGpsTelemetry::kAccelX), (V{"0", "100", "200", "300", "400", "500", "600"}));
    EXPECT_EQ(Entries(t, CGpsTelemetry::kAccelY), (V{"0", "-1", "-2", "-3", "-4", "-5", "-6"}));
    EXPECT_EQ(t.GetAccelZ(6), 1006);
    EXPECT_EQ(t.GetSpeed(0), 18.0);
    EXPECT_EQ(t.GetCourse(0), 84.0);
    EXPECT_EQ(t.m_hasGps, 1);
    EXPECT_EQ(t.m_hasGSensor, 1);
}

// A click on the route: the second of the nearest fix, not one too far away
// (that part of the route is a neighbouring clip's), no second without a fix.
TEST(GpsTelemetry, NearestSecondToARouteClick)
{
    TempDir dir;
    std::string log;
    // Northwards 0.001' a second (about 1.85 m); seconds 0-1 without a fix,
    // seconds 8-9 standing where second 7 was.
    for (int s = 0; s < 12; ++s) {
        char lat[32];
        std::snprintf(lat, sizeof lat, "3514.%04d", 5000 + std::min(s, s >= 8 && s <= 9 ? 7 : s) * 10);
        log += Rmc(43200 + s, s < 2 ? "V" : "A", lat, "N", "13901.0000", "E", "3.6");
    }
    WriteFile(dir / "walk.nmea", log);
    CGpsTelemetry t;
    Load(t, dir / "walk.nmea", 12);
    const double lng = 139.016667;
    struct Case
    {
        double lat;
        double maxMetres;
        std::optional<int> second;
    } const cases[] = {
        {35.241667 + 5 * 0.001 / 60, 50, 5},  // on second 5's fix
        {35.241667 + 7 * 0.001 / 60, 50, 7},  // the first of the seconds standing there
        {35.241667 + 11 * 0.001 / 60 + 0.0002, 50, 11},  // 22 m beyond the last
        {35.241667 + 0.01, 50, std::nullopt}, // about 1 km away
        {35.241667, 50, 2},                  // the first fix, not the seconds before it
    };
    for (const Case &c : cases)
        EXPECT_EQ(NearestSecond(t, c.lat, lng, c.maxMetres), c.second) << c.lat;
    EXPECT_EQ(NearestSecond(CGpsTelemetry(), 35.24, lng, 50), std::nullopt);
}

TEST(GpsTelemetry, GSensorWithoutPositions)
{
    TempDir dir;
    std::string log;
    for (int i = 0; i < 12; ++i)
        log += Gse(1, 2, 3);
    WriteFile(dir / "g.nmea", log);

    CGpsTelemetry t;
    const Loaded first = Load(t, dir / "g.nmea", 3);
    EXPECT_EQ(t.m_hasGps, 0);
    EXPECT_EQ(t.m_hasGSensor, 1);
    EXPECT_EQ(first.lat, 0.0);
    EXPECT_TRUE(t.GetColumn(CGpsTelemetry::kFix).Empty());
    EXPECT_TRUE(t.GetColumn(CGpsTelemetry::kAlt).Empty());
    ASSERT_EQ(t.GetColumn(CGpsTelemetry::kAccelY).Size(), 15);
    EXPECT_EQ(t.GetAccelY(2), 0);
    EXPECT_EQ(t.GetAccelY(3), 2);
    EXPECT_EQ(t.GetAccelY(14), 2);
}

TEST(GpsTelemetry, HugeClipLengthPadsWithoutMemoryOrOverflow)
{
    TempDir dir;
    WriteFile(dir / "h_00001.nmea", Rmc(10, "A") + Gse(7, 8, 9));
    CGpsTelemetry t;
    Load(t, dir / "h_00001.nmea", INT32_MAX);
    EXPECT_EQ(t.GetColumn(CGpsTelemetry::kFix).Size(), INT32_MAX);
    EXPECT_EQ(t.GetColumn(CGpsTelemetry::kAccelX).Size(), 5LL * INT32_MAX);
    EXPECT_EQ(t.GetColumn(CGpsTelemetry::kFix).At(INT32_MAX - 1), "1");
    EXPECT_EQ(t.GetColumn(CGpsTelemetry::kRouteFix).Size(), INT32_MAX);
}

TEST(GpsTelemetry, UnreadableLogClearsTelemetryButKeepsTheRoute)
{
    TempDir dir;
    WriteFile(dir / "r_00001.nmea", Rmc(10, "A") + Gse(1, 1, 1));
    CGpsTelemetry t;
    t.SetWorkFolder(dir.path());
    Load(t, dir / "r_00001.nmea", 1);
    const std::string route = ReadFile(dir / "data_path.xml");
    ASSERT_NE(route.find("35.241667"), std::string::npos);

    const Loaded first = Load(t, dir / "missing_00005.nmea", 1, 0);
    EXPECT_EQ(t.m_hasGps, 0);
    EXPECT_EQ(t.m_hasGSensor, 0);
    EXPECT_EQ(first.lat, 0.0);
    for (auto c : {CGpsTelemetry::kFix, CGpsTelemetry::kLat, CGpsTelemetry::kAlt, CGpsTelemetry::kAccelZ})
        EXPECT_TRUE(t.GetColumn(c).Empty()) << CGpsTelemetry::ColumnName(c);
    EXPECT_EQ(Entries(t, CGpsTelemetry::kRouteLat), (std::vector<std::string>{"35.241667"}));
    EXPECT_EQ(ReadFile(dir / "data_path.xml"), route);
}

// A FIFO at the clip's own log name or at a neighbour's is passed over at
// once: nothing waits for a writer.
TEST(GpsTelemetry, FifosInPlaceOfLogsAreNotWaitedOn)
{
    for (const char *fifoName : {"c_00042.nmea", "c_00041.nmea", "c_00043.nmea"}) {
        SCOPED_TRACE(fifoName);
        TempDir dir;
        for (const char *name : {"c_00041.nmea", "c_00042.nmea", "c_00043.nmea"})
            if (std::string(name) != fifoName)
                WriteFile(dir / name, Rmc(12 * 3600, "A", "2000.0000"));
        FifoGuard fifo(dir / fifoName);
        ASSERT_TRUE(fifo.made());
        CGpsTelemetry t;
        Load(t, dir / "c_00042.nmea", 2);
        fifo.done();
        EXPECT_FALSE(fifo.hadToRelease());
        EXPECT_EQ(t.m_hasGps, std::string(fifoName) == "c_00042.nmea" ? 0 : 1);
    }
}

// A log larger than any camera writes (a sparse file here) is refused
// whole, as the clip's own log and as a neighbour, and the refusal is told
// apart from a log that cannot be read.
TEST(GpsTelemetry, LogsLargerThanTheLimitAreRefused)
{
    TempDir dir;
    const std::string fix = Rmc(12 * 3600, "A", "2000.0000");
    for (const char *name : {"c_00041.nmea", "c_00042.nmea"}) {
        WriteFile(dir / name, fix);
        ASSERT_EQ(::truncate((dir / name).c_str(), kMaxLogBytes + 1), 0);
    }
    WriteFile(dir / "c_00043.nmea", fix);

    LogRefusal why = LogRefusal::None;
    EXPECT_LT(OpenLog(dir / "c_00042.nmea", &why), 0);
    EXPECT_EQ(why, LogRefusal::TooLarge);
    EXPECT_LT(OpenLog(dir / "missing.nmea", &why), 0);
    EXPECT_EQ(why, LogRefusal::Unreadable);
    const int fd = OpenLog(dir / "c_00043.nmea", &why);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(why, LogRefusal::None);
    ::close(fd);

    CGpsTelemetry t;
    Load(t, dir / "c_00042.nmea", 2);
    EXPECT_EQ(t.m_hasGps, 0);
    Load(t, dir / "c_00043.nmea", 2); // the one before it is too large to join the route
    EXPECT_EQ(t.m_hasGps, 1);
    EXPECT_EQ(Entries(t, CGpsTelemetry::kRouteLat), (std::vector<std::string>{"0", "20.000000"}));
}

TEST(GpsTelemetry, RouteNeighbourNames)
{
    auto n = RouteNeighbours("/d/2019_1223_120000_00012.nmea");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, 12);
    EXPECT_EQ(n->previous, "/d/2019_1223_120000_00011.nmea");
    EXPECT_EQ(n->next, "/d/2019_1223_120000_00013.nmea");

    n = RouteNeighbours("/d/clip_00000.nmea");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->previous, "/d/clip_-0001.nmea");
    EXPECT_EQ(n->next, "/d/clip_00001.nmea");

    EXPECT_FALSE(RouteNeighbours("/d/clip.NMEA"));
    EXPECT_FALSE(RouteNeighbours("0001.nmea")); // fewer than five characters before ".nmea"
    EXPECT_FALSE(RouteNeighbours(".nmea"));
}

TEST(GpsTelemetry, NeighboursJoinTheRouteWithinTheWindowOnTheSameDate)
{
    struct Case
    {
        const char *name;
        int prevStart; // first fix of the previous log; -1 for no such log
        int nextStart; // first fix of the next log; -1 for no such log
        const char *nextDate;
        std::vector<std::string> expectedLats;
    };
    const int t0 = 12 * 3600;
    // Each log's fixes sit at a latitude of its own: prev 10, current 20, next 30 (degrees).
    const std::vector<Case> cases = {
        {"next 480 s later", -1, t0 + 480, "231219", {"20.000000", "30.000000"}},
        {"next 500 s later", -1, t0 + 500, "231219", {"20.000000"}},
        {"next on another day", -1, t0 + 60, "241219", {"20.000000"}},
        {"previous 499 s earlier", t0 - 499, -1, "", {"10.000000", "20.000000"}},
        {"previous 500 s earlier", t0 - 500, -1, "", {"20.000000"}},
        {"both", t0 - 60, t0 + 60, "231219", {"10.000000", "20.000000", "30.000000"}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        if (c.prevStart >= 0)
            WriteFile(dir / "c_00041.nmea", Rmc(c.prevStart, "A", "1000.0000"));
        WriteFile(dir / "c_00042.nmea", Rmc(t0 - 1, "V") + Rmc(t0, "A", "2000.0000"));
        if (c.nextStart >= 0)
            WriteFile(dir / "c_00043.nmea",
                      Rmc(c.nextStart, "A", "3000.0000", "N", "13901.0000", "E", "1", "1", c.nextDate));
        CGpsTelemetry t;
        t.BuildRoute(dir / "c_00042.nmea", 2);

        std::vector<std::string> lats;
        const auto &fix = t.GetColumn(CGpsTelemetry::kRouteFix);
        for (std::int64_t i = 0; i < fix.Size(); ++i)
            if (fix.At(i) == "1")
                lats.emplace_back(t.GetColumn(CGpsTelemetry::kRouteLat).At(i));
        EXPECT_EQ(lats, c.expectedLats) << c.name;
        // Every appended log contributes at least the clip length.
        EXPECT_EQ(fix.Size(), 2 * static_cast<std::int64_t>(c.expectedLats.size())) << c.name;
    }
}

TEST(GpsTelemetry, FirstClipHasNoPreviousLog)
{
    TempDir dir;
    WriteFile(dir / "c_00000.nmea", Rmc(100, "A", "2000.0000"));
    WriteFile(dir / "c_00001.nmea", Rmc(160, "A", "3000.0000"));
    CGpsTelemetry t;
    t.BuildRoute(dir / "c_00000.nmea", 1);
    std::vector<std::string> expected = {"20.000000", "30.000000"};
    std::vector<std::string> lats;
    for (std::int64_t i = 0; i < t.GetColumn(CGpsTelemetry::kRouteLat).Size(); ++i)
        lats.emplace_back(t.GetColumn(CGpsTelemetry::kRouteLat).At(i));
    EXPECT_EQ(lats, expected);
}

TEST(GpsTelemetry, LoadWritesTheRouteFile)
{
    TempDir dir;
    WriteFile(dir / "d_00002.nmea", Rmc(7200, "A", "3514.5000", "S", "13901.0000", "E") + Rmc(7201, "V") +
                                        Rmc(7202, "A", "0000.0000"));
    CGpsTelemetry t;
    t.SetWorkFolder(dir.path());
    Load(t, dir / "d_00002.nmea", 5);
    EXPECT_EQ(ReadFile(dir / "data_path.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
                                               "<markers>\r\n"
                                               "  <marker lat=\"-35.241667\" lng =\"139.016667\" />\r\n"
                                               "</markers>\r\n");
}
