// Drives of logs whose names carry their recording time: split where more
// than two minutes lie between one log's end and the next one's start,
// whatever the counters in the names say. Names without a time keep the
// route's rule (TrackExportTest).
#include "ScratchFolder.h"
#include "sample-drive/NmeaGen.h"
#include "telemetry/TrackExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace gen = trivex::nmeagen;

TEST(DriveByNameTime, GapsOfMoreThanTwoMinutesSplitDrives)
{
    const testsupport::ScratchFolder scratch("tvxdrive");
    ASSERT_TRUE(scratch.ok());
    const std::string &dir = scratch.path();
    // Minute-long logs: 08:00, 08:01 (no gap), 08:04 (exactly 2 min after the
    // last one's end), 08:07:01 (2 min 1 s after), and a counter that wraps.
    const struct
    {
        const char *name;
        int seconds;
    } logs[] = {
        {"2024_0612_080000_9998F.nmea", 60},
        {"2024_0612_080100_9999F.nmea", 60},
        {"2024_0612_080400_0000F.nmea", 60},
        {"2024_0612_080701_0001F.nmea", 60},
        {"2024_0612_080801_0002F.nmea", 30},
    };
    for (const auto &log : logs) {
        gen::NmeaOptions o;
        o.seconds = log.seconds;
        ASSERT_TRUE(gen::WriteNmeaLog(dir + "/" + log.name, o));
    }
    std::ofstream(dir + "/2024_0612_080200_0005F.MP4").put('x'); // a clip, no log
    std::ofstream(dir + "/REC_00001.nmea").put('x');

    const auto path = [&](int i) { return dir + "/" + logs[i].name; };
    const std::vector<std::string> first = {path(0), path(1), path(2)};
    const std::vector<std::string> second = {path(3), path(4)};
    EXPECT_EQ(telemetry::DriveLogs(path(0)), first);
    EXPECT_EQ(telemetry::DriveLogs(path(2)), first);
    EXPECT_EQ(telemetry::DriveLogs(path(3)), second);
    EXPECT_EQ(telemetry::DriveLogs(path(4)), second);
    // The export of a clip's drive takes the same logs.
    std::vector<std::string> problems;
    const auto tracks = telemetry::CollectTracks({dir + "/2024_0612_080100_9999F.MP4"}, true, &problems);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].clips.size(), 3u);
    EXPECT_TRUE(problems.empty());
}

} // namespace
