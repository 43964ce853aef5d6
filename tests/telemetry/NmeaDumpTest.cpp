// The nmea-dump tool, run as a user would run it.
#include "RunTool.h"
#include "TestLogs.h"

#include <gtest/gtest.h>


using namespace testlogs;

namespace {

using DumpRun = ToolRun;

// Builds one shell command from the tool's path in the build folder and the caller's arguments,
// joined by a single space, and returns what RunTool reports: the exit status and the printed
// text.
DumpRun Dump(const std::string &args)
{
    return RunTool(std::string(TRIVEX_BUILD_DIR) + "/tools/nmea-dump/nmea-dump " + args);
}

} // namespace

TEST(NmeaDump, PrintsFlagsFirstFixAndEveryColumn)
{
    TempDir dir;
    // Two seconds of log: the first RMC has status V (no fix), the second has A and a south
    // latitude, and two G-sensor samples follow. 3514.5000 S is 35 + 14.5/60 = 35.241667 degrees,
    // negated; 10 knots is 18.52 km/h, printed as 18; course 84.7 is printed as 84.
    WriteFile(dir / "t_00001.nmea", Rmc(43200, "V") + Rmc(43201, "A", "3514.5000", "S") + Gga(43200, "45.3") +
                                        Gse(1, -2, 3) + Gse(4, 5, 6));
    const DumpRun r = Dump("--total 2 --workdir " + dir.path() + " " + (dir / "t_00001.nmea"));
    EXPECT_EQ(r.status, 0);
    // With --total 2, every GPS column has one row per second. The G-sensor columns have ten rows,
    // five per second, and the two samples fill rows 8 and 9.
    EXPECT_EQ(
        r.out,
        "hasGps 1\nhasGSensor 1\nfirstLat -35.241667\nfirstLng 139.016667\n"
        "fix\t0\t0\nfix\t1\t1\n"
        "lat\t0\t0\nlat\t1\t-35.241667\n"
        "lng\t0\t0\nlng\t1\t139.016667\n"
        "speed\t0\t0\nspeed\t1\t18.000000\n"
        "course\t0\t0\ncourse\t1\t84.000000\n"
        "alt\t0\t0\nalt\t1\t45.300000\n"
        "gx\t0\t0\ngx\t1\t0\ngx\t2\t0\ngx\t3\t0\ngx\t4\t0\ngx\t5\t0\ngx\t6\t0\ngx\t7\t0\ngx\t8\t1\ngx\t9\t4\n"
        "gy\t0\t0\ngy\t1\t0\ngy\t2\t0\ngy\t3\t0\ngy\t4\t0\ngy\t5\t0\ngy\t6\t0\ngy\t7\t0\ngy\t8\t-"
        "2\ngy\t9\t5\n"
        "gz\t0\t0\ngz\t1\t0\ngz\t2\t0\ngz\t3\t0\ngz\t4\t0\ngz\t5\t0\ngz\t6\t0\ngz\t7\t0\ngz\t8\t3\ngz\t9\t6\n"
        "route_fix\t0\t0\nroute_fix\t1\t1\n"
        "route_lat\t0\t0\nroute_lat\t1\t-35.241667\n"
        "route_lng\t0\t0\nroute_lng\t1\t139.016667\n");
    // The route file is written into the folder given by --workdir.
    EXPECT_NE(ReadFile(dir / "data_path.xml").find("<marker lat=\"-35.241667\""), std::string::npos);
}

TEST(NmeaDump, Failures)
{
    TempDir dir;
    // A missing log still prints the four header lines, with zeros, but exits with status 1.
    const DumpRun missing = Dump(dir / "none_00001.nmea");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "hasGps 0\nhasGSensor 0\nfirstLat 0.000000\nfirstLng 0.000000\n");

    // Usage errors exit with status 2 rather than 1: no log at all, a non-numeric --total, an
    // unknown option, or more than one log.
    for (const char *args : {"", "--total x a.nmea", "--bogus a.nmea", "a.nmea b.nmea"})
        EXPECT_EQ(Dump(args).status, 2) << args;
}
