// Telemetry inside clips: the decoders against exiftool on clips sample-drive
// writes, damaged payloads, blocks and boxes, and the log rules (a log
// beside the clip wins; export and drive grouping treat a clip's own
// telemetry like a log).
#include "TestLogs.h"

#include "sample-drive/EmbedGen.h"
#include "library/ClipNaming.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/LogSource.h"
#include "telemetry/TrackExport.h"
#include "telemetry/embedded/ClipFile.h"
#include "telemetry/embedded/EmbeddedTelemetry.h"
#include "telemetry/embedded/FreeGps.h"
#include "telemetry/embedded/Gpmf.h"
#include "telemetry/embedded/UtcTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/wait.h>

using namespace testlogs;
using namespace telemetry;
using namespace telemetry::embedded;
namespace fs = std::filesystem;

namespace {

std::string Shell(const std::string &cmd, int *status = nullptr)
{
    std::string out;
    FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int st = pclose(p);
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

std::string Tool(const char *name)
{
    return std::string(TRIVEX_BUILD_DIR) + "/tools/" + name + "/" + name;
}

void MakeDrive(const std::string &dir, const std::string &options)
{
    int status = -1;
    Shell(Tool("sample-drive") + " --out " + dir + " --no-rear --no-audio --size 64x48 --container mp4 --quiet " +
              options,
          &status);
    ASSERT_EQ(status, 0) << options;
}

// One GPS sample as exiftool prints it.
struct ExifSample
{
    std::string time; // "2019:03:15 08:30:04Z" or with ".000"
    double lat = 0, lon = 0, speed = 0;
};

// exiftool -ee -n -G3 -a -s: per document, its time and its samples in order.
std::map<int, std::pair<std::string, std::vector<ExifSample>>> Exiftool(const std::string &clip)
{
    std::map<int, std::pair<std::string, std::vector<ExifSample>>> docs;
    const std::string out = Shell("exiftool -ee -n -G3 -a -s " + clip);
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        // "[Doc12]         GPSLatitude                     : 47.3769"
        int number = 0;
        char tagText[64];
        int valueAt = 0;
        if (std::sscanf(l.c_str(), "[Doc%d] %63s : %n", &number, tagText, &valueAt) != 2 || valueAt == 0)
            continue;
        auto &doc = docs[number];
        const std::string tag = tagText, value = l.substr(static_cast<std::size_t>(valueAt));
        if (tag == "GPSDateTime")
            doc.first = value;
        else if (tag == "GPSLatitude")
            doc.second.push_back(ExifSample{doc.first, std::stod(value)});
        else if (tag == "GPSLongitude" && !doc.second.empty())
            doc.second.back().lon = std::stod(value);
        else if (tag == "GPSSpeed" && !doc.second.empty())
            doc.second.back().speed = std::stod(value);
    }
    return docs;
}

// "2019:03:15 08:30:04.000" -> milliseconds since 1970.
std::int64_t ExifMillis(const std::string &t)
{
    int y, mo, d, h, mi;
    double s;
    if (std::sscanf(t.c_str(), "%d:%d:%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s) != 6)
        return -1;
    const std::int64_t day = UtcMillis(y, mo, d, 0, 0, 0);
    return day < 0 ? -1 : day + (h * 60 + mi) * 60000 + std::llround(s * 1000);
}

// A GPMF item for hand-made payloads.
std::string Klv(const char *key, char type, int size, int repeat, const std::string &data)
{
    std::string out(key, 4);
    out += type;
    out += static_cast<char>(size);
    out += static_cast<char>(repeat >> 8);
    out += static_cast<char>(repeat);
    out += data;
    out.append((4 - data.size() % 4) % 4, '\0');
    return out;
}
std::string Be32s(std::initializer_list<std::int64_t> values)
{
    std::string out;
    for (std::int64_t v : values)
        for (int i = 3; i >= 0; --i)
            out += static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
    return out;
}
std::string Nest(const char *key, const std::string &inner)
{
    return Klv(key, '\0', 1, static_cast<int>(inner.size()), inner);
}

trivex::nmeagen::NmeaOptions Drive()
{
    trivex::nmeagen::NmeaOptions o;
    o.seconds = 10;
    o.driveOffset = 20; // moving, not standing at the start
    return o;
}

} // namespace

// Each second's record against exiftool's reading of the same file: GPMF's
// per-second record is the median (the tenth of 18) sample, freeGPS's the
// second's block; a second without a fix is no fix for us and no position
// (or zeros) for exiftool.
TEST(EmbeddedTelemetry, AgreesWithExiftool)
{
    struct Case
    {
        const char *format;
        double degrees;   // position precision of the format
        double speedKmh;  // speed precision
        double exifSpeedToKmh;
        int medianIndex;  // which of exiftool's samples in a document is our record
        std::int64_t medianOffsetMs;
    } cases[] = {
        {"gpmf", 2e-7, 0.05, 3.6, 9, 500},   // 1e-7 degree units, speed in m/s x 1000
        {"freegps", 1e-6, 0.01, 1.0, 0, 0}, // float DDmm.mmmm, knots as float
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        TempDir dir;
        MakeDrive(dir.path(), std::string("--clips 1 --seconds 8 --start 2019-03-15T08:30:20 --lost-fix 3 --embed ") +
                                  c.format + " --first 1");
        const std::string clip = dir / "REC_00001.MP4";
        ASSERT_FALSE(fs::exists(dir / "REC_00001.nmea"));
        const ClipTrack track = ReadClipTrack(dir / "REC_00001.nmea");
        ASSERT_TRUE(track.readable);
        ASSERT_EQ(track.points.size(), 8u);
        const auto docs = Exiftool(clip);
        ASSERT_GE(docs.size(), 7u);
        int compared = 0;
        for (const TrackPoint &p : track.points) {
            SCOPED_TRACE(p.second);
            if (p.second == 3) {
                EXPECT_FALSE(p.fix);
                continue;
            }
            ASSERT_TRUE(p.fix);
            ASSERT_TRUE(p.utcMillis);
            // The document whose time is this record's second.
            const ExifSample *match = nullptr;
            for (const auto &[n, doc] : docs) {
                if (ExifMillis(doc.first) + c.medianOffsetMs == *p.utcMillis &&
                    static_cast<int>(doc.second.size()) > c.medianIndex)
                    match = &doc.second[static_cast<std::size_t>(c.medianIndex)];
            }
            ASSERT_NE(match, nullptr) << FormatUtc(*p.utcMillis);
            EXPECT_NEAR(p.latitude, match->lat, c.degrees);
            EXPECT_NEAR(p.longitude, match->lon, c.degrees);
            EXPECT_NEAR(p.speedKmh, match->speed * c.exifSpeedToKmh, c.speedKmh);
            ++compared;
        }
        EXPECT_EQ(compared, 7);
        // The lost-fix second: exiftool has no position either.
        for (const auto &[n, doc] : docs) {
            if (ExifMillis(doc.first) == ExifMillis("2019:03:15 08:30:23")) {
                for (const ExifSample &s : doc.second)
                    EXPECT_EQ(s.lat, 0.0);
            }
        }
    }
}

// The G-sensor of a GPMF track (200 samples a second in m/s^2, axes Z X Y)
// comes out as the log's five samples a second in thousandths of g.
TEST(EmbeddedTelemetry, GpmfAccelerationBecomesTheLogsGSensor)
{
    TempDir dir;
    MakeDrive(dir.path(), "--clips 1 --seconds 6 --embed gpmf --sidecar --brake-at 2 --impact-at 4");
    std::string sidecar = dir / "REC_00001.nmea";
    const ClipTrack fromLog = ReadClipTrack(sidecar);
    fs::rename(sidecar, dir / "log.txt");
    const ClipTrack fromClip = ReadClipTrack(sidecar);
    ASSERT_EQ(fromClip.gsensor.size(), 30u);
    ASSERT_EQ(fromLog.gsensor.size(), fromClip.gsensor.size());
    for (std::size_t i = 0; i < fromLog.gsensor.size(); ++i) {
        EXPECT_EQ(fromClip.gsensor[i].sample, fromLog.gsensor[i].sample);
        EXPECT_EQ(fromClip.gsensor[i].x, fromLog.gsensor[i].x) << i;
        EXPECT_EQ(fromClip.gsensor[i].y, fromLog.gsensor[i].y) << i;
        EXPECT_EQ(fromClip.gsensor[i].z, fromLog.gsensor[i].z) << i;
    }
}

// trivex-export on clips that carry their telemetry: NMEA in a track or a box
// gives the very GPX of the same drive's logs; GPMF and freeGPS give the
// same points within their precision; --drive groups the clips by their own
// times in both cases.
TEST(EmbeddedTelemetry, ExportMatchesTheLogs)
{
    for (const char *format : {"nmea-track", "nmea-box", "gpmf", "freegps"}) {
        SCOPED_TRACE(format);
        TempDir logs, clips;
        MakeDrive(logs.path(), "--clips 3 --seconds 4 --lost-fix 6");
        MakeDrive(clips.path(), std::string("--clips 3 --seconds 4 --lost-fix 6 --embed ") + format);
        ASSERT_FALSE(fs::exists(clips / "REC_00002.nmea"));
        int s1 = -1, s2 = -1;
        const std::string a = Shell(Tool("trivex-export") + " --drive " + logs / "REC_00002.MP4", &s1);
        const std::string b = Shell(Tool("trivex-export") + " --drive " + clips / "REC_00002.MP4", &s2);
        EXPECT_EQ(s1, 0);
        EXPECT_EQ(s2, 0);
        if (std::string(format).rfind("nmea", 0) == 0) {
            EXPECT_EQ(a, b);
            continue;
        }
        auto points = [&](const std::string &gpx) {
            std::vector<std::pair<double, double>> v;
            for (std::size_t at = gpx.find("<trkpt "); at != std::string::npos; at = gpx.find("<trkpt ", at + 1)) {
                double lat = 0, lon = 0;
                if (std::sscanf(gpx.c_str() + at, "<trkpt lat=\"%lf\" lon=\"%lf\"", &lat, &lon) == 2)
                    v.emplace_back(lat, lon);
            }
            return v;
        };
        const auto pa = points(a), pb = points(b);
        ASSERT_EQ(pa.size(), 11u); // 3 x 4 seconds, one without a fix
        ASSERT_EQ(pb.size(), pa.size());
        // GPMF's record is the sample half a second in: within a car's half second of travel.
        const double tolerance = std::string(format) == "gpmf" ? 1e-4 : 1e-5; // float DDmm.mmmm: about 1 m
        for (std::size_t i = 0; i < pa.size(); ++i) {
            EXPECT_NEAR(pa[i].first, pb[i].first, tolerance) << i;
            EXPECT_NEAR(pa[i].second, pb[i].second, tolerance) << i;
        }
        EXPECT_EQ(std::count(b.begin(), b.end(), '\n') > 0, true);
        EXPECT_NE(b.find("REC_00001 - REC_00003"), std::string::npos);
    }
}

// A log beside the clip wins over what the clip carries.
TEST(EmbeddedTelemetry, SidecarLogWins)
{
    TempDir dir;
    MakeDrive(dir.path(), "--clips 1 --seconds 3 --embed gpmf");
    const std::string log = dir / "REC_00001.nmea";
    EXPECT_TRUE(EmbeddedLogAvailable(log));
    EXPECT_EQ(DescribeEmbeddedLog(log).format, "gpmf");
    WriteFile(log, Rmc(100, "A") + Rmc(101, "A") + Rmc(102, "A"));
    const ClipTrack t = ReadClipTrack(log);
    ASSERT_EQ(t.points.size(), 3u);
    EXPECT_NEAR(t.points[0].latitude, 35.241667, 1e-6); // the log's, not the drive's 47.37
    EXPECT_FALSE(EmbeddedLogAvailable(log));
    EXPECT_TRUE(DescribeEmbeddedLog(log).clipPath.empty());
}

// Damaged GPMF payloads: what decodes is kept, the rest is named; a sample
// whose time or fix fails its checks is no fix.
TEST(EmbeddedTelemetry, DamagedGpmfPayloads)
{
    const std::string scal = Klv("SCAL", 'l', 4, 5, Be32s({10000000, 10000000, 1000, 1000, 100}));
    const std::string gps5 = Klv("GPS5", 'l', 20, 2,
                                 Be32s({473769000, 85417000, 410000, 5000, 500, 473769100, 85417100, 410000, 5000, 500}));
    auto payload = [&](const std::string &streamItems) { return Nest("DEVC", Nest("STRM", streamItems)); };
    const std::string goodTime = Klv("GPSU", 'U', 16, 1, "190315083000.000");
    const std::string fix3 = Klv("GPSF", 'L', 4, 1, Be32s({3}));
    struct Case
    {
        const char *what;
        std::string bytes;
        std::size_t samples;
        int fix;
        bool timeOk;
        bool problems;
    } cases[] = {
        {"whole", payload(fix3 + goodTime + scal + gps5), 2, 3, true, false},
        {"no fix", payload(Klv("GPSF", 'L', 4, 1, Be32s({0})) + goodTime + scal + gps5), 2, 0, true, false},
        {"31 April", payload(fix3 + Klv("GPSU", 'U', 16, 1, "190431083000.000") + scal + gps5), 2, 3, false, true},
        {"junk time", payload(fix3 + Klv("GPSU", 'U', 16, 1, "19x315083000.000") + scal + gps5), 2, 3, false, true},
        {"cut short", payload(fix3 + goodTime + scal + gps5).substr(0, 60), 0, 3, true, true},
        {"GPS5 of 3 values", payload(scal + Klv("GPS5", 'l', 12, 1, Be32s({1, 2, 3}))), 0, -1, true, true},
        {"item longer than its container", Nest("DEVC", Klv("STRM", '\0', 1, 400, std::string(16, '\0'))), 0, -1,
         true, true},
        {"nested too deep", Nest("DEVC", Nest("DEVC", Nest("DEVC", Nest("DEVC", Nest("STRM", scal + gps5))))), 0, -1,
         true, true},
        {"ACCL of two axes", payload(Klv("ACCL", 's', 4, 1, "\0\1\0\2")), 0, -1, true, true},
        {"empty", std::string(), 0, -1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GpmfPayload p;
        ParseGpmfPayload(c.bytes, p);
        EXPECT_EQ(p.gps.size(), c.samples);
        if (c.samples) {
            EXPECT_EQ(p.gpsFix, c.fix);
        }
        EXPECT_EQ(p.gpsuMillis >= 0, c.timeOk && p.gpsuGiven);
        EXPECT_EQ(!p.problems.empty(), c.problems);
    }
    GpmfPayload p;
    ParseGpmfPayload(payload(fix3 + goodTime + scal + gps5), p);
    ASSERT_EQ(p.gps.size(), 2u);
    EXPECT_DOUBLE_EQ(p.gps[1].latitude, 47.37691);
    EXPECT_DOUBLE_EQ(p.gps[0].speed2d, 5.0);
    EXPECT_EQ(p.gpsuMillis, UtcMillis(2019, 3, 15, 8, 30, 0));
}

// GPS9 carries each sample's own time (days since 2000 and seconds of the
// day) and fix, described by TYPE; ACCL follows ORIN's axis order and signs.
TEST(EmbeddedTelemetry, Gps9AndAxisOrder)
{
    const std::string type = Klv("TYPE", 'c', 1, 9, "lllllllSS");
    const std::string scal = Klv("SCAL", 'l', 4, 9, Be32s({10000000, 10000000, 1000, 1000, 100, 1, 1000, 100, 1}));
    std::string sample = Be32s({-335000000, 1512000000, 20000, 12000, 1200, 7013, 30600500});
    sample += std::string("\0\x64\0\x03", 4); // DOP 1.00, fix 3
    const std::string gps9 = Klv("GPS9", '?', 32, 1, sample);
    const std::string accel = Klv("ORIN", 'c', 1, 3, "yXz") + Klv("SCAL", 's', 2, 1, std::string("\0\x0a", 2)) +
                              Klv("ACCL", 's', 6, 1, std::string("\0\x62\xff\x9e\0\0", 6)); // 9.8, -9.8, 0
    GpmfPayload p;
    ASSERT_TRUE(ParseGpmfPayload(Nest("DEVC", Nest("STRM", type + scal + gps9) + Nest("STRM", accel)), p));
    ASSERT_EQ(p.gps.size(), 1u);
    EXPECT_DOUBLE_EQ(p.gps[0].latitude, -33.5);
    EXPECT_DOUBLE_EQ(p.gps[0].longitude, 151.2);
    EXPECT_DOUBLE_EQ(p.gps[0].speed2d, 12.0);
    EXPECT_EQ(p.gps[0].fix, 3);
    // 2019-03-15 is day 7013 after 2000-01-01; 30600.5 s is 08:30:00.500.
    EXPECT_EQ(p.gps[0].utcMillis, UtcMillis(2019, 3, 15, 8, 30, 0, 500));
    ASSERT_EQ(p.accel.size(), 1u);
    EXPECT_NEAR(p.accel[0][1], -999.3, 0.1); // channel 0 is -Y
    EXPECT_NEAR(p.accel[0][0], -999.3, 0.1); // channel 1 is +X
    EXPECT_NEAR(p.accel[0][2], 0.0, 1e-9);
}

// freeGPS blocks: status, date and coordinates are checked; a block failing
// them is no fix, a block of another layout is no block.
TEST(EmbeddedTelemetry, FreeGpsBlockChecks)
{
    trivex::nmeagen::NmeaOptions o = Drive();
    const std::string good = trivex::embedgen::MakeFreeGpsBlock(o, 0);
    auto patched = [&](std::size_t at, std::string bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    auto leFloat = [&](float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return le32(bits);
    };
    struct Case
    {
        const char *what;
        std::string block;
        bool isBlock;
        bool valid;
    } cases[] = {
        {"good", good, true, true},
        {"status V", patched(0x48, "V"), true, false},
        {"month 13", patched(0x40, le32(13)), true, false},
        {"30 February", patched(0x40, le32(2) + le32(30)), true, false},
        {"hour 24", patched(0x30, le32(24)), true, false},
        {"latitude 91 degrees", patched(0x4c, leFloat(9100.0f)), true, false},
        {"61 minutes", patched(0x50, leFloat(861.0f)), true, false},
        {"NaN speed", patched(0x54, leFloat(NAN)), true, false},
        {"hemisphere X", patched(0x49, "X"), false, false},
        {"short", good.substr(0, 0x50), false, false},
        {"no mark", patched(4, "freeGPZ "), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FreeGpsRecord r;
        EXPECT_EQ(ParseFreeGpsBlock(c.block, r), c.isBlock);
        EXPECT_EQ(r.valid, c.valid);
    }
    FreeGpsRecord r;
    ASSERT_TRUE(ParseFreeGpsBlock(good, r));
    const auto truth = trivex::nmeagen::SampleDrive(o, 20);
    EXPECT_NEAR(r.latitude, truth.latitude, 1e-5);
    EXPECT_NEAR(r.longitude, truth.longitude, 1e-5);
    EXPECT_NEAR(r.speedKmh, truth.speedKmh, 0.01);
    EXPECT_TRUE(r.hasGSensor);
    EXPECT_EQ(r.gz, truth.accelZ);

    // A table whose count promises more than the box holds is cut to what it holds.
    const std::string table = std::string(4, '\0') + std::string("\0\0\x10\0", 4) + std::string(16, '\x01');
    EXPECT_EQ(ParseGpsBoxTable(table).size(), 2u);
    EXPECT_TRUE(ParseGpsBoxTable(std::string(7, '\0')).empty());
}

// The box walker never trusts a size: past the end, smaller than its header,
// 64-bit sizes, and a size of 0 meaning "to the end".
TEST(EmbeddedTelemetry, BoxWalkerBounds)
{
    TempDir dir;
    auto box = [](std::uint32_t size, const char *type, std::size_t payload) {
        return Be32s({size}) + std::string(type, 4) + std::string(payload, 'x');
    };
    struct Case
    {
        const char *what;
        std::string file;
        std::vector<std::string> types;
        bool complete;
    } cases[] = {
        {"two boxes", box(12, "ftyp", 4) + box(8, "free", 0), {"ftyp", "free"}, true},
        {"size past the end", box(12, "ftyp", 4) + box(4000, "mdat", 10), {"ftyp"}, false},
        {"size below its header", box(12, "ftyp", 4) + box(3, "mdat", 10), {"ftyp"}, false},
        {"size 0 runs to the end", box(12, "ftyp", 4) + box(0, "mdat", 10), {"ftyp", "mdat"}, true},
        {"64-bit size", Be32s({1}) + "mdat" + Be32s({0, 20}) + "abcd", {"mdat"}, true},
        {"64-bit size past the end", Be32s({1}) + "mdat" + Be32s({1, 20}) + "abcd", {}, false},
        {"trailing bytes", box(8, "free", 0) + "abc", {"free"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "boxes.mp4";
        WriteFile(path, c.file);
        ClipFile f;
        ASSERT_TRUE(f.Open(path));
        std::vector<std::string> seen;
        const bool complete = WalkBoxes(f, 0, f.Size(), [&](const Box &b) {
            std::string t(4, ' ');
            for (int i = 0; i < 4; ++i)
                t[i] = static_cast<char>(b.type >> (24 - 8 * i));
            seen.push_back(t);
            EXPECT_LE(b.offset + b.size, f.Size());
            return true;
        });
        EXPECT_EQ(seen, c.types);
        EXPECT_EQ(complete, c.complete);
        std::string out;
        EXPECT_FALSE(f.ReadAt(f.Size() - 1, 2, out));
        EXPECT_TRUE(out.empty());
    }
}

// Damaged clips show what decodes and name what was dropped; nothing crashes.
TEST(EmbeddedTelemetry, DamagedClips)
{
    struct Case
    {
        const char *what;
        const char *options;
        bool someGps;
    } cases[] = {
        {"GPMF clip cut in half", "--embed gpmf --truncate 0.5", true},
        {"GPMF clip with junk in its media", "--embed gpmf --garbage 40000", true},
        {"freeGPS clip with junk in its media", "--embed freegps --garbage 40000", true},
        {"NMEA track clip cut in half", "--embed nmea-track --truncate 0.5", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakeDrive(dir.path(), std::string("--clips 1 --seconds 6 --grain 20 ") + c.options);
        const EmbeddedTelemetry t = ReadEmbeddedTelemetry(dir / "REC_00001.MP4");
        EXPECT_EQ(!t.gps.empty() || !t.nmeaBySecond.empty(), c.someGps);
        (void)RenderLog(t);
    }
    // Half a GPMF clip: the samples past the end are named as dropped.
    TempDir dir;
    MakeDrive(dir.path(), "--clips 1 --seconds 6 --grain 20 --embed gpmf --truncate 0.5");
    const EmbeddedTelemetry t = ReadEmbeddedTelemetry(dir / "REC_00001.MP4");
    EXPECT_FALSE(t.dropped.empty());
    EXPECT_LT(t.gps.size(), 6u * trivex::embedgen::kGpsRate);
}

// Without the "gps " table the blocks are found in "mdat".
TEST(EmbeddedTelemetry, FreeGpsWithoutTable)
{
    TempDir dir;
    MakeDrive(dir.path(), "--clips 1 --seconds 5 --embed freegps");
    const std::string clip = dir / "REC_00001.MP4";
    const EmbeddedTelemetry listed = ReadEmbeddedTelemetry(clip);
    ASSERT_EQ(listed.format, EmbeddedFormat::FreeGps);
    std::string bytes = ReadFile(clip);
    const std::size_t at = bytes.find("gps ");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, "skip");
    WriteFile(clip, bytes);
    const EmbeddedTelemetry scanned = ReadEmbeddedTelemetry(clip);
    EXPECT_EQ(scanned.format, EmbeddedFormat::FreeGps);
    EXPECT_EQ(RenderLog(scanned), RenderLog(listed));
}

// A clip without telemetry and a file that is no clip give nothing.
TEST(EmbeddedTelemetry, NothingToRead)
{
    TempDir dir;
    MakeDrive(dir.path(), "--clips 1 --seconds 2 --subtitles");
    EXPECT_TRUE(ReadEmbeddedTelemetry(dir / "REC_00001.MP4").Empty());
    EXPECT_FALSE(EmbeddedLogAvailable(dir / "REC_00001.nmea"));
    WriteFile(dir / "junk.MP4", std::string(5000, '\xff'));
    EXPECT_TRUE(ReadEmbeddedTelemetry(dir / "junk.MP4").Empty());
    EXPECT_TRUE(ReadEmbeddedTelemetry(dir / "missing.MP4").Empty());
    EXPECT_TRUE(RenderLog(EmbeddedTelemetry{}).empty());
}

// The map's route joins the clips before and after by their numbers, whose
// telemetry is inside them too; each stretch is named by the log it stands
// for, which is the log path the viewer plays that clip with.
TEST(EmbeddedTelemetry, RouteJoinsNeighbouringClips)
{
    TempDir dir;
    MakeDrive(dir.path(), "--clips 3 --seconds 4 --embed freegps");
    std::vector<std::string> logs;
    for (const char *clip : {"REC_00001.MP4", "REC_00002.MP4", "REC_00003.MP4"})
        logs.push_back(library::GpsLogPathFor(dir / clip));
    CGpsTelemetry t;
    double lat = 0.0, lng = 0.0;
    t.LoadGpsLog(logs[1], 1, 4, lat, lng);
    EXPECT_EQ(t.m_hasGps, 1);
    ASSERT_EQ(t.RouteParts().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.RouteParts()[i].clip, i - 1);
        EXPECT_EQ(t.RouteParts()[i].log, logs[i]);
        EXPECT_EQ(t.RouteParts()[i].end - t.RouteParts()[i].begin, 4);
    }
}
