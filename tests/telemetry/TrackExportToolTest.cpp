// trivex-export run as a user runs it, on a drive made by sample-drive; GPX
// and KML are read back with gpsbabel and compared with the generator's truth.
#include "RunTool.h"
#include "TestLogs.h"

#include "sample-drive/NmeaGen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace testlogs;
namespace gen = trivex::nmeagen;

namespace {

using ShellRun = ToolRun;

ShellRun Shell(const std::string &cmd)
{
    return RunTool(cmd);
}

std::string Tool(const char *name)
{
    return std::string(TRIVEX_BUILD_DIR) + "/tools/" + name + "/" + name;
}

// Writes a drive with sample-drive; extra options as given.
void MakeDrive(const TempDir &dir, const std::string &options)
{
    const ShellRun r = Shell(Tool("sample-drive") + " --out " + dir.path() +
                        " --no-rear --no-audio --size 64x48 --quiet --prefix REC " + options);
    ASSERT_EQ(r.status, 0) << options;
}

// gpsbabel's unicsv rows as fields, header first.
std::vector<std::vector<std::string>> Babel(const std::string &args)
{
    const ShellRun r = Shell("gpsbabel " + args + " -o unicsv,utc=0 -F -");
    EXPECT_EQ(r.status, 0) << args;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, ',');)
            fields.push_back(field);
        if (!line.empty() && line.back() == ',')
            fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

std::string Hhmmss(int secondsOfDay)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", secondsOfDay / 3600 % 24, secondsOfDay / 60 % 60,
                  secondsOfDay % 60);
    return buf;
}

// Rows of unicsv against the drive seconds they should hold.
void ExpectDrivePoints(const std::vector<std::vector<std::string>> &rows, const std::vector<int> &seconds,
                       const gen::NmeaOptions &o, bool withTime)
{
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string> header =
        withTime ? std::vector<std::string>{"No", "Latitude", "Longitude", "Altitude", "Date", "Time"}
                 : std::vector<std::string>{"No", "Latitude", "Longitude", "Altitude"};
    ASSERT_EQ(rows[0], header);
    ASSERT_EQ(rows.size(), seconds.size() + 1);
    const int start = o.hour * 3600 + o.minute * 60 + o.second;
    for (size_t i = 0; i < seconds.size(); ++i) {
        const auto &row = rows[i + 1];
        ASSERT_EQ(row.size(), header.size()) << i;
        const gen::DriveSample truth = gen::SampleDrive(o, seconds[i]);
        EXPECT_NEAR(std::stod(row[1]), truth.latitude, 2e-6) << seconds[i];
        EXPECT_NEAR(std::stod(row[2]), truth.longitude, 2e-6) << seconds[i];
        EXPECT_NEAR(std::stod(row[3]), truth.altitude, 0.051) << seconds[i];
        if (withTime) {
            const int t = start + seconds[i];
            char date[16];
            std::snprintf(date, sizeof date, "%04d/%02d/%02d", o.year, o.month, o.day + t / 86400);
            EXPECT_EQ(row[4], date) << seconds[i];
            EXPECT_EQ(row[5], Hhmmss(t)) << seconds[i];
        }
    }
}

} // namespace

// Three clips of one drive with the fix lost in seconds 12 and 13, exported
// from the middle clip with --drive.
TEST(TrackExportTool, GpxKmlAndCsvOfADrive)
{
    TempDir dir;
    MakeDrive(dir, "--clips 3 --seconds 10 --lost-fix 12-13");
    const gen::NmeaOptions truth;
    std::vector<int> fixSeconds;
    for (int s = 0; s < 30; ++s)
        if (s != 12 && s != 13)
            fixSeconds.push_back(s);

    const std::string exporter = Tool("trivex-export") + " --drive ";
    ASSERT_EQ(Shell(exporter + "--output " + (dir / "d.gpx") + " " + (dir / "REC_00002.MOV")).status, 0);
    ExpectDrivePoints(Babel("-t -i gpx -f " + (dir / "d.gpx")), fixSeconds, truth, true);

    ASSERT_EQ(Shell(exporter + "--format kml --output " + (dir / "d.kml") + " " + (dir / "REC_00002.MOV")).status,
              0);
    ExpectDrivePoints(Babel("-t -i kml -f " + (dir / "d.kml")), fixSeconds, truth, true);
    // One placemark per clip start, with its time.
    const auto starts = Babel("-i kml -f " + (dir / "d.kml"));
    ASSERT_EQ(starts.size(), 4u);
    for (int clip = 0; clip < 3; ++clip) {
        EXPECT_EQ(starts[clip + 1][3], "\"REC_0000" + std::to_string(clip + 1) + "\"");
        EXPECT_EQ(starts[clip + 1][6], Hhmmss(8 * 3600 + 30 * 60 + 10 * clip));
    }

    // CSV: thirty seconds, two of them marked without a fix, and 150 samples.
    const ShellRun csv = Shell(exporter + "--format csv " + (dir / "REC_00003.nmea"));
    ASSERT_EQ(csv.status, 0);
    int gps = 0, noFix = 0, samples = 0;
    std::istringstream lines(csv.out);
    for (std::string line; std::getline(lines, line);) {
        gps += line.find(",gps,") != std::string::npos;
        noFix += line.find(",gps,") != std::string::npos && line.ends_with(",0,,,,,,,,");
        samples += line.find(",gsensor,") != std::string::npos;
    }
    EXPECT_EQ(gps, 30);
    EXPECT_EQ(noFix, 2);
    EXPECT_EQ(samples, 150);
    EXPECT_NE(csv.out.find("REC_00002,gps,2019-03-15T08:30:12Z,2,0,"), std::string::npos);
}

// A clip across midnight: every record keeps its own date.
TEST(TrackExportTool, EachRecordKeepsItsDate)
{
    TempDir dir;
    MakeDrive(dir, "--clips 1 --seconds 20 --start 2019-03-15T23:59:50");
    gen::NmeaOptions truth;
    truth.hour = 23;
    truth.minute = 59;
    truth.second = 50;
    std::vector<int> seconds;
    for (int s = 0; s < 20; ++s)
        seconds.push_back(s);
    ASSERT_EQ(Shell(Tool("trivex-export") + " --output " + (dir / "m.gpx") + " " + (dir / "REC_00001.MOV")).status,
              0);
    ExpectDrivePoints(Babel("-t -i gpx -f " + (dir / "m.gpx")), seconds, truth, true);
}

// The summary line of the drive, and exactly the events put into it.
TEST(TrackExportTool, SummaryAndEvents)
{
    TempDir dir;
    MakeDrive(dir, "--clips 3 --seconds 10 --brake-at 6 --impact-at 22");
    const ShellRun r = Shell(Tool("trivex-export") + " --drive --summary --events " + (dir / "REC_00001.MOV"));
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string summary, braking, impact, more;
    std::getline(lines, summary);
    std::getline(lines, braking);
    std::getline(lines, impact);
    EXPECT_FALSE(std::getline(lines, more)) << r.out;
    double km = 0, average = 0;
    int moving = 0, top = 0, end = 0;
    ASSERT_EQ(std::sscanf(summary.c_str(), "REC_00001 - REC_00003: %lf km, moving 0:00:%d, top %d km/h, average %lf km/h%n",
                          &km, &moving, &top, &average, &end),
              4)
        << summary;
    EXPECT_EQ(static_cast<size_t>(end), summary.size());
    EXPECT_NEAR(km, 0.42, 0.02);
    EXPECT_EQ(moving, 27); // seconds 3 to 29; the car stands until second 2
    EXPECT_EQ(top, 90);
    EXPECT_NEAR(average, km * 3600 / moving, 0.06);
    EXPECT_TRUE(braking.starts_with("REC_00001: 0:06.0 braking, peak 0.8")) << braking;
    EXPECT_TRUE(impact.starts_with("REC_00003: 0:02.0 impact, peak 3.")) << impact;
}

// A log that starts 3 s into its clip lines up with the clip's end, as the
// viewer plays it: offsets and event times count from the clip's start. The
// card's folder name holds ".MOV"; only the file name counts.
TEST(TrackExportTool, ShortLogLinesUpWithItsClip)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "CAR.MOVIES").c_str(), 0755), 0);
    const ShellRun made =
        Shell(Tool("sample-drive") + " --out " + (dir / "CAR.MOVIES") +
              " --no-rear --no-audio --size 64x48 --quiet --prefix REC --clips 1 --seconds 20"
              " --short-log 3 --brake-at 10");
    ASSERT_EQ(made.status, 0);
    const std::string clip = dir / "CAR.MOVIES/REC_00001.MOV";
    const ShellRun events = Shell(Tool("trivex-export") + " --events " + clip);
    ASSERT_EQ(events.status, 0);
    EXPECT_TRUE(events.out.starts_with("REC_00001: 0:10.0 braking")) << events.out;
    EXPECT_EQ(events.out.find('\n'), events.out.size() - 1) << events.out; // that one only
    const ShellRun csv = Shell(Tool("trivex-export") + " --format csv " + clip);
    ASSERT_EQ(csv.status, 0);
    EXPECT_NE(csv.out.find("\nREC_00001,gps,2019-03-15T08:30:03Z,3,1,"), std::string::npos)
        << csv.out.substr(0, 400);
    EXPECT_NE(csv.out.find("\nREC_00001,gsensor,,3.0,"), std::string::npos);
    // The log named directly finds its clip beside it.
    EXPECT_EQ(Shell(Tool("trivex-export") + " --format csv " + (dir / "CAR.MOVIES/REC_00001.nmea")).out,
              csv.out);
}

TEST(TrackExportTool, ErrorsAndExitStatus)
{
    TempDir dir;
    const std::string exporter = Tool("trivex-export");
    EXPECT_EQ(Shell(exporter).status, 2);
    EXPECT_EQ(Shell(exporter + " --format shp x.nmea").status, 2);
    EXPECT_EQ(Shell(exporter + " --bogus x.nmea").status, 2);
    EXPECT_EQ(Shell(exporter + " " + (dir / "notes.txt")).status, 1);
    EXPECT_EQ(Shell(exporter + " " + (dir / "REC_00001.MOV")).status, 1); // no log beside it
    WriteFile(dir / "x_00001.nmea", Rmc(100, "A"));
    EXPECT_EQ(Shell(exporter + " " + (dir / "x_00001.nmea")).status, 0);
    EXPECT_EQ(Shell(exporter + " --output " + (dir / "no/such/folder.gpx") + " " + (dir / "x_00001.nmea")).status,
              1);
    // A log without any fix: said, not an empty document; CSV still has its rows.
    WriteFile(dir / "v_00001.nmea", Rmc(100, "V") + Rmc(101, "V"));
    for (const char *format : {"gpx", "kml"}) {
        const std::string out = dir / (std::string("v.") + format);
        EXPECT_EQ(Shell(exporter + " --format " + format + " --output " + out + " " + (dir / "v_00001.nmea"))
                      .status,
                  1);
        EXPECT_NE(::access(out.c_str(), F_OK), 0) << format;
        EXPECT_EQ(Shell(exporter + " --format " + format + " " + (dir / "v_00001.nmea")).out, "") << format;
    }
    EXPECT_EQ(Shell(exporter + " --format csv " + (dir / "v_00001.nmea")).status, 0);
    const ShellRun help = Shell(exporter + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--drive"), std::string::npos);
}
