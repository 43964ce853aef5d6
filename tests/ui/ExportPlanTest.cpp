/*
 * Checks the export helpers: in and out marks kept for one clip, the span the export dialog opens
 * with, the dialog's text choices turned into a request, and the run of listed clips a drive
 * export follows. The last test first writes three short generated clips into a scratch folder.
 */
#include "ScratchFolder.h"
#include "sample-drive/MediaGen.h"
#include "ui/ExportPlan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace trivex;

TEST(ExportPlan, MarksBelongToTheirClip)
{
    ExportPlan plan;
    plan.MarkIn("/d/A.MOV", 5);
    plan.MarkOut("/d/A.MOV", 12);
    EXPECT_EQ(plan.In("/d/A.MOV"), 5);
    EXPECT_EQ(plan.Out("/d/A.MOV"), 12);
    EXPECT_EQ(plan.In("/d/B.MOV"), std::nullopt);

    // An in mark after the out mark drops the out mark rather than keeping a backward span.
    plan.MarkIn("/d/A.MOV", 14); // after the end: the end goes
    EXPECT_EQ(plan.In("/d/A.MOV"), 14);
    EXPECT_EQ(plan.Out("/d/A.MOV"), std::nullopt);
    // Marks belong to one clip at a time: marking B clears both of A's marks.
    plan.MarkOut("/d/B.MOV", 3); // another clip: its own marks only
    EXPECT_EQ(plan.In("/d/B.MOV"), std::nullopt);
    EXPECT_EQ(plan.Out("/d/B.MOV"), 3);
    EXPECT_EQ(plan.In("/d/A.MOV"), std::nullopt);
}

TEST(ExportPlan, DialogSpanFromMarksOrPlace)
{
    const struct
    {
        std::optional<int> in, out;
        int playing, total;
        double from, to;
    } cases[] = {
        {5, 12, 40, 60, 5, 12},
        {5, std::nullopt, 40, 60, 5, 60},           // to the clip's end
        {std::nullopt, 50, 40, 60, 20, 50},         // 30 s before the end
        {std::nullopt, 12, 40, 60, 0, 12},          // not before the start
        {std::nullopt, std::nullopt, 40, 60, 30, 60}, // around the playing second, as for an event
        {std::nullopt, std::nullopt, 4, 60, 0, 24},
    };
    // With only an out mark the span starts 30 s earlier, so 50 gives 20 and 12 gives -18, clamped
    // to 0; with no marks it is EventSpan of the playing second, so 4 gives -6 to 24, clamped to 0
    // to 24 without moving the end.
    for (const auto &c : cases) {
        ExportPlan plan;
        if (c.in)
            plan.MarkIn("/d/A.MOV", *c.in);
        if (c.out)
            plan.MarkOut("/d/A.MOV", *c.out);
        const ExportPlan::Span s = plan.DialogSpan("/d/A.MOV", c.playing, c.total);
        EXPECT_EQ(s.from, c.from) << c.playing;
        EXPECT_EQ(s.to, c.to) << c.playing;
    }
    // EventSpan runs from 10 s before to 20 s after the given second, with no clip length to clamp
    // against.
    EXPECT_EQ(ExportPlan::EventSpan(47).from, 37);
    EXPECT_EQ(ExportPlan::EventSpan(47).to, 67);
}

TEST(ExportPlan, ChoicesBecomeARequest)
{
    // 65 s becomes "01:05" and 95.5 s "01:35.5"; the output name adds the start as 01m05s to the
    // clip's base name.
    const ExportChoices c = DefaultChoices("/d/REC_00002.MOV", {65, 95.5}, "/docs");
    EXPECT_EQ(c.from, "01:05");
    EXPECT_EQ(c.to, "01:35.5");
    EXPECT_EQ(c.output, "/docs/REC_00002-01m05s.mp4");
    std::string error;
    const auto r = RequestFor(c, {"/d/REC_00002.MOV"}, &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->from, 65);
    EXPECT_EQ(r->to, 95.5);
    EXPECT_EQ(r->program, "trivex-viewer");

    ExportChoices copy = c;
    // With streamCopy set the request carries the front layout and no overlays.
    copy.streamCopy = true; // the copy drops what it cannot do
    const auto copied = RequestFor(copy, {"/d/REC_00002.MOV"}, &error);
    ASSERT_TRUE(copied) << error;
    EXPECT_EQ(copied->layout, exporter::Layout::Front);
    EXPECT_FALSE(copied->overlays.Any());

    ExportChoices bad = c;
    // 99 is not a seconds field of MM:SS, so the text is rejected with the message below.
    bad.from = "1:99";
    EXPECT_FALSE(RequestFor(bad, {"/d/REC_00002.MOV"}, &error));
    EXPECT_EQ(error, "The start is not a time (seconds like 12.5, or MM:SS).");
    bad = c;
    // An end of 30 s falls before the 65 s start, leaving nothing to export.
    bad.to = "00:30";
    EXPECT_FALSE(RequestFor(bad, {"/d/REC_00002.MOV"}, &error));
    EXPECT_NE(error.find("span is empty"), std::string::npos) << error;
}

TEST(ExportPlan, DriveClipsRunOnThroughTheListedDrive)
{
    const testsupport::ScratchFolder scratch("export-plan");
    ASSERT_TRUE(scratch.ok());
    const std::string &dir = scratch.path();
    trivex::mediagen::DriveOptions o;
    o.outDir = dir;
    o.clips = 3;
    o.clip.seconds = 1;
    o.clip.width = 64;
    o.clip.height = 48;
    o.clip.audio = false;
    o.rear = false;
    ASSERT_TRUE(trivex::mediagen::WriteDrive(o));
    const std::string a = dir + "/REC_00001.MOV", b = dir + "/REC_00002.MOV", c = dir + "/REC_00003.MOV";
    EXPECT_EQ(DriveClipsFrom(a, {a, b, c}), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(DriveClipsFrom(b, {a, b, c}), (std::vector<std::string>{b, c}));
    // Without REC_00002 in the list the run stops after REC_00001, though REC_00003 exists on
    // disk.
    EXPECT_EQ(DriveClipsFrom(a, {a, c}), (std::vector<std::string>{a})); // a gap in the list ends it
    EXPECT_EQ(DriveClipsFrom("/elsewhere/x.MOV", {a}), (std::vector<std::string>{"/elsewhere/x.MOV"}));
}
