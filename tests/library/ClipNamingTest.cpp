// The naming rules of a recording and the list's ordering, as tables.
#include "library/ClipNaming.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace library;

struct NameCase
{
    const char *path;
    bool clip;
    bool rear;
    const char *log;
    const char *rearTwin;
    const char *frontTwin;
};

TEST(ClipNaming, NamesOfARecording)
{
    const NameCase cases[] = {
        // path                       clip   rear   log                   rear twin             front twin
        {"/d/clip_0001.MOV",          true,  false, "/d/clip_0001.nmea",  "/d/clip_0001R.MOV",  ""},
        {"/d/clip_0001R.MOV",         true,  true,  "/d/clip_0001.nmea",  "",                   "/d/clip_0001.MOV"},
        {"/d/clip_0001.mov",          true,  false, "/d/clip_0001.nmea",  "/d/clip_0001R.mov",  ""},
        {"/d/clip_0001R.mov",         true,  true,  "/d/clip_0001.nmea",  "",                   "/d/clip_0001.mov"},
        {"/d/clip_0001.mp4",          true,  false, "/d/clip_0001.nmea",  "",                   ""},
        {"/d/clip_0001.MP4",          true,  false, "/d/clip_0001.nmea",  "",                   ""},
        {"/d/clip_0001.avi",          true,  false, "/d/clip_0001.nmea",  "",                   ""},
        {"/d/clip_0001.AVI",          true,  false, "/d/clip_0001.nmea",  "",                   ""},
        // The first camera's text forms exist for .MOV and .mov only; an "R"
        // after a digit marks a rear clip on any ending, sharing the log.
        {"/d/clip_0001R.mp4",         true,  false, "/d/clip_0001.nmea",  "",                   ""},
        // "R" after a letter is a rear mark only beside its front twin,
        // which does not exist here.
        {"/d/TOUR.MOV",               true,  true,  "/d/TOUR.nmea",       "",                   "/d/TOU.MOV"},
        // Endings count at the end of the file name only.
        {"/d/movie.MOV.bak",          false, false, "",                   "",                   ""},
        {"/R.MOV/clip.avi",           true,  false, "/R.MOV/clip.nmea",   "",                   ""},
        {"/d.MOV/clip",               false, false, "",                   "",                   ""},
        {"/d/clip",                   false, false, "",                   "",                   ""},
        {"/d/clip.Mov",               false, false, "",                   "",                   ""},
        {"/d/clip.mkv",               false, false, "",                   "",                   ""},
        // An empty stem is no clip and gives no log (never ".nmea").
        {"/d/.MOV",                   false, false, "",                   "",                   ""},
        {".mp4",                      false, false, "",                   "",                   ""},
        {"",                          false, false, "",                   "",                   ""},
        // "R" alone is a front stem, not a rear mark.
        {"/d/R.MOV",                  true,  false, "/d/R.nmea",          "/d/RR.MOV",          ""},
        {"clip_0002.MOV",             true,  false, "clip_0002.nmea",     "clip_0002R.MOV",     ""},
    };
    const FileProbe nothing = [](const std::string &) { return false; };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsClipName(c.path), c.clip);
        EXPECT_EQ(IsRearClipName(c.path), c.rear);
        EXPECT_EQ(GpsLogPathFor(c.path, nothing), c.log);
        EXPECT_EQ(RearTwinPath(c.path), c.rearTwin);
        EXPECT_EQ(FrontTwinPath(c.path), c.frontTwin);
        if (*c.rearTwin) {
            EXPECT_EQ(FrontTwinPath(c.rearTwin), c.path);
        }
        // The log leads back to a clip whose log it is.
        if (*c.log) {
            const std::vector<std::string> clips = ClipPathsForLog(c.log);
            EXPECT_TRUE(std::any_of(clips.begin(), clips.end(),
                                    [&](const std::string &clip) { return GpsLogPathFor(clip, nothing) == c.log; }));
        }
    }
    EXPECT_EQ(ClipPathsForLog("/d/REC_00001.nmea").front(), "/d/REC_00001.MOV");
    EXPECT_EQ(ClipPathsForLog("/d/REC_00001.nmea").size(), 6u);
    for (const char *notLog : {"/d/.nmea", "/d.nmea/", "/d/x.nmea.bak", "/d/x.NMEA", ""})
        EXPECT_TRUE(ClipPathsForLog(notLog).empty()) << notLog;
}

TEST(ClipNaming, SequenceNumbers)
{
    const std::string digits30(30, '9');
    const struct
    {
        std::string name;
        long number;
    } cases[] = {
        {"clip_0123.MOV", 123},
        {"clip_0001R.MOV", 1},          // atoi stops at the R
        {"holiday.MOV", 0},             // no '_': read from the start
        {"0042.MOV", 42},
        {"a_b_7.mp4", 7},               // the last '_'
        {"clip_12", 0},                 // no '.'
        {"a.b_9", 0},                   // the last '_' after the last '.'
        {"a_.MOV", 0},
        {"clip_ 7x.MOV", 7},            // leading blanks as atoi
        {"clip_" + digits30 + ".MOV", LONG_MAX},
        {"clip_-" + digits30 + ".MOV", LONG_MIN},
        {"clip_0001.MOV       2019-03-15 08:30:05", 1}, // an entry text
        {"holiday.MOV         2019-03-15 08:30:05", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SequenceNumber(c.name), c.number) << c.name;
}

TEST(ClipNaming, InsertIndexKeepsAscendingNumbers)
{
    const std::vector<std::string> rows = {
        "holiday.MOV         2019-03-15 08:30:05",
        "clip_0001.MOV       2019-03-15 08:30:05",
        "clip_0002.MOV       2019-03-15 08:30:05",
        "clip_" + std::string(30, '9') + ".MOV     2019-03-15 08:30:05",
    };
    const struct
    {
        const char *name;
        int index;
    } cases[] = {
        {"clip_0002.MOV", 3},  // after the clip of the same number
        {"clip_0001R.MOV", 2}, // a rear twin goes after its front clip
        {"clip_0000.MOV", 1},  // holiday reads as number 0
        {"clip_0005.MOV", 3},  // before the saturated number
        {"clip_" "99999999999999999999999999999999.MOV", 4},
        {"holiday2.MOV", 0},   // no '_': top
        {"_0005.MOV", 0},      // '_' first: top
        {"_trip_0005.MOV", 0}, // the first '_' decides, not the last
        {".trip_0005.MOV", 0}, // so does the first '.'
        {"a.b_0005.MOV", 3},   // a '.' before the number is above 0: numbered
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClipInsertIndex(rows, c.name), c.index) << c.name;
    EXPECT_EQ(ClipInsertIndex({}, "clip_0009.MOV"), 0);
}

// Sets TZ for one test and puts the old one back.
class LocalZone : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_zone.reset();
        ::tzset();
    }
    void use(const char *tz)
    {
        m_zone.reset();
        m_zone.emplace("TZ", tz);
        ::tzset();
    }

private:
    std::optional<ScopedEnv> m_zone;
};

TEST_F(LocalZone, EntryTextPadsTheNameAndShowsLocalTime)
{
    const std::time_t written = 1552638605; // 2019-03-15 08:30:05 UTC
    use("UTC0");
    // 13 characters: two blanks to 15, then the five of the format.
    EXPECT_EQ(ClipEntryText("clip_0001.MOV", written), "clip_0001.MOV       2019-03-15 08:30:05");
    EXPECT_EQ(ClipEntryText("a_long_clip_name_0001.MOV", written),
              "a_long_clip_name_0001.MOV     2019-03-15 08:30:05");
    EXPECT_EQ(ClipEntryText("clip_000001.MOV", written), "clip_000001.MOV     2019-03-15 08:30:05");
    // Characters, not bytes: "é" is one.
    EXPECT_EQ(ClipEntryText("\xC3\xA9t\xC3\xA9_01.MOV", written),
              "\xC3\xA9t\xC3\xA9_01.MOV          2019-03-15 08:30:05");
    // Before 1900 and out of localtime's range: the time value 0.
    EXPECT_EQ(ClipEntryText("old_0001.MOV", -2303596800), "old_0001.MOV        1970-01-01 00:00:00");
    EXPECT_EQ(ClipEntryText("odd_0001.MOV", std::numeric_limits<std::time_t>::max()),
              "odd_0001.MOV        1970-01-01 00:00:00");

    use("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(ClipEntryText("clip_0001.MOV", written), "clip_0001.MOV       2019-03-15 09:30:05");
    EXPECT_EQ(ClipEntryText("clip_0001.MOV", written + 120 * 86400),
              "clip_0001.MOV       2019-07-13 10:30:05"); // summer time
    use("<+0530>-5:30");
    EXPECT_EQ(ClipEntryText("clip_0001.MOV", written), "clip_0001.MOV       2019-03-15 14:00:05");
}

} // namespace
