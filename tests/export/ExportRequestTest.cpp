/*
 * Table-driven checks of the pure helpers behind an export request: reading typed span times,
 * reading and writing overlay lists, refusing requests that cannot run, and naming the files
 * written beside the video. No files, threads or tools are involved; each case feeds one value and
 * compares the helper's result with the expected one.
 */
#include "export/ExportRequest.h"

#include <gtest/gtest.h>

using namespace exporter;

// Times are seconds or minutes:seconds, for example 2:03.5 = 2 * 60 + 3.5 = 123.5. Signs,
// suffixes, empty parts, more than one colon and seconds of 60 or more are refused.
TEST(SpanTime, ReadsSecondsAndMinutes)
{
    const struct
    {
        const char *text;
        std::optional<double> seconds;
    } cases[] = {
        {"12.5", 12.5},      {"0", 0.0},          {"01:05", 65.0}, {"2:03.5", 123.5},
        {"90:00", 5400.0},   {"", std::nullopt},  // nothing typed
        {"-3", std::nullopt},                      // before the first clip
        {"1:60", std::nullopt},                    // seconds must stay below a minute
        {"1:", std::nullopt}, {":30", std::nullopt}, {"1:2:3", std::nullopt},
        {"12s", std::nullopt}, {"+4", std::nullopt}, {"inf", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseSpanTime(c.text), c.seconds) << c.text;
}

TEST(Overlays, ReadsCommaLists)
{
    // All four names turn every flag on.
    const std::optional<Overlays> all = OverlaysNamed("time,speed,position,gforce");
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->time && all->speed && all->position && all->gforce);
    // The list is written in a fixed order whatever order it was read in, as the gforce,time case
    // below shows.
    EXPECT_EQ(OverlayList(*all), "time,speed,position,gforce");
    // An empty string is a valid list with no overlays. A trailing comma, an empty entry, wrong
    // case or an unknown name is refused.
    const std::optional<Overlays> none = OverlaysNamed("");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->Any());
    EXPECT_EQ(OverlayList(*OverlaysNamed("gforce,time")), "time,gforce");
    for (const char *bad : {"speed,", "speed,,time", "Speed", "map"})
        EXPECT_FALSE(OverlaysNamed(bad)) << bad;
}

TEST(ExportRequest, RefusesWhatCannotRun)
{
    // A request that passes with an empty message; each case below changes one thing and must then
    // get a message.
    ExportRequest ok;
    ok.clips = {"/d/REC_00001.MOV"};
    ok.output = "/o/a.mp4";
    ok.from = 1;
    ok.to = 2;
    EXPECT_EQ(CheckRequest(ok), "");

    const struct
    {
        const char *what;
        void (*change)(ExportRequest &);
    } cases[] = {
        {"empty span", [](ExportRequest &r) { r.to = r.from; }},
        {"no clips", [](ExportRequest &r) { r.clips.clear(); }},
        {"no output", [](ExportRequest &r) { r.output.clear(); }},
        {"copy with overlay", [](ExportRequest &r) { r.streamCopy = true; r.overlays.speed = true; }},
        {"copy side by side", [](ExportRequest &r) { r.streamCopy = true; r.layout = Layout::SideBySide; }},
        {"odd size", [](ExportRequest &r) { r.width = 641; r.height = 480; }},
        {"half a size", [](ExportRequest &r) { r.width = 640; }},
    };
    for (const auto &c : cases) {
        // Each case starts from a copy of the valid request, so only its own change can cause the
        // refusal.
        ExportRequest r = ok;
        c.change(r);
        EXPECT_NE(CheckRequest(r), "") << c.what;
    }
}

TEST(ExportRequest, NamesTheFilesBesideTheVideo)
{
    // The extension is replaced, or added when the last path part has none.
    EXPECT_EQ(GpxPathFor("/o/crash.mp4"), "/o/crash.gpx");
    EXPECT_EQ(ManifestPathFor("/o/crash.mp4"), "/o/crash.manifest.json");
    EXPECT_EQ(GpxPathFor("/o.d/crash"), "/o.d/crash.gpx"); // a dot in the folder is no extension
    EXPECT_EQ(LayoutNamed("side-by-side"), Layout::SideBySide);
    EXPECT_EQ(LayoutNamed("rear"), std::nullopt);
}
