// trivex-export --video as a user runs it: exit status, the percentage on
// standard error, the files it names, and its refusals.
#include "../export/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using exporttest::Quote;
namespace fs = std::filesystem;

namespace {

const std::string kTool = TRIVEX_BUILD_DIR "/tools/trivex-export/trivex-export";

std::string Clips(const std::vector<std::string> &clips)
{
    std::string text;
    for (const std::string &c : clips)
        text += " " + Quote(c);
    return text;
}

} // namespace

TEST(ExportVideoTool, WritesTheSpanAndSaysHowFarItIs)
{
    exporttest::TempDir dir;
    const std::vector<std::string> clips = exporttest::MakeDrive(dir / "drive", 2, 3);
    ASSERT_EQ(clips.size(), 2u);
    const std::string out = dir / "inset.mp4";
    const exporttest::Shell run = exporttest::Run(
        kTool + " --video " + Quote(out) + " --from 00:01.5 --to 4 --layout inset --overlay time,speed" +
        Clips(clips) + " 2>" + Quote(dir / "stderr"));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output, out + "\n" + dir / "inset.gpx" + "\n" + dir / "inset.manifest.json" + "\n");
    const std::string progress = exporttest::Run("cat " + Quote(dir / "stderr")).output;
    EXPECT_NE(progress.find("100%"), std::string::npos) << progress;

    const exporttest::Probe p = exporttest::ProbeFile(out);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_NEAR(p.duration, 2.5, 1.0 / 30);
    EXPECT_EQ(p.frames, 75);
    EXPECT_TRUE(p.moovFirst);
    // The inset sits low in the corner: the front's mark stays readable.
    const auto marks = exporttest::MarksOf(out, 0, 320, 240);
    ASSERT_EQ(marks.size(), 75u);
    EXPECT_EQ(marks.front().index, 45); // 1.5 s into the first clip
    EXPECT_EQ(marks[44].index, 89);     // its last picture
    EXPECT_EQ(marks[45].index, 0);      // the next clip's first
    EXPECT_EQ(marks.back().index, 29);
}

TEST(ExportVideoTool, RefusesBadArguments)
{
    const struct
    {
        const char *args;
        const char *says;
    } cases[] = {
        {"--video /tmp/x.mp4 --from 1 --to 2 --layout rear a.MOV", "unknown layout"},
        {"--video /tmp/x.mp4 --from 1:75 --to 2 a.MOV", "not a time"},
        {"--video /tmp/x.mp4 --from 1 a.MOV", "--from and --to"},
        {"--video /tmp/x.mp4 --from 3 --to 2 a.MOV", "span is empty"},
        {"--video /tmp/x.mp4 --from 1 --to 2 --copy --overlay speed a.MOV", "stream copy"},
        {"--video /tmp/x.mp4 --from 1 --to 2 --overlay speed,map a.MOV", "unknown overlay"},
    };
    for (const auto &c : cases) {
        const exporttest::Shell run = exporttest::Run(kTool + " " + c.args + " 2>&1");
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    }
}

// A disk that fills up: a clear message and no file left. A small memory
// file system in a namespace of our own plays the full disk.
TEST(ExportVideoTool, FullDiskLeavesNoFile)
{
    if (exporttest::Run("unshare -rm true 2>/dev/null").status != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    exporttest::TempDir dir;
    const std::vector<std::string> clips = exporttest::MakeDrive(dir / "drive", 1, 4);
    ASSERT_EQ(clips.size(), 1u);
    fs::create_directory(dir / "small");
    const std::string small = dir / "small";
    const exporttest::Shell run = exporttest::Run(
        "unshare -rm sh -c " +
        Quote("mount -t tmpfs -o size=24k tmpfs " + Quote(small) + " || exit 99; " + kTool + " --video " +
              Quote(small + "/x.mp4") + " --from 0 --to 4" + Clips(clips) + " 2>&1; echo status=$?; ls -A " +
              Quote(small)));
    if (run.output.find("status=") == std::string::npos && run.status == 99)
        GTEST_SKIP() << "cannot mount a memory file system here";
    EXPECT_NE(run.output.find("the disk is full"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("status=1"), std::string::npos) << run.output;
    // Nothing listed after the status line.
    EXPECT_EQ(run.output.substr(run.output.find("status=1") + 9), "") << run.output;
}
