// What the clip list shows beside each name: texts of its columns, the
// details read from generated clips and logs (length by the container, GPS
// and events by the log, a broken clip), and the worker that reads them off
// the caller's thread, a newer list replacing an older one.
#include "telemetry/ClipDetails.h"
#include "ScratchFolder.h"
#include "telemetry/ClipLength.h"

#include "sample-drive/MediaGen.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace mg = trivex::mediagen;

class ClipDetailsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new testsupport::ScratchFolder("tvxdetails");
        ASSERT_TRUE(s_scratch->ok());
        s_root = new fs::path(s_scratch->path());
        mg::DriveOptions d;
        d.outDir = (*s_root / "drive").string();
        d.clips = 2;
        d.rear = false;
        d.clip.width = 160;
        d.clip.height = 90;
        d.clip.seconds = 4;
        d.gps.brakeAt = {1}; // one harsh braking in the first clip
        std::string error;
        s_files = new std::vector<std::string>;
        ASSERT_TRUE(mg::WriteDrive(d, s_files, &error)) << error;
        ASSERT_EQ(s_files->size(), 4u); // clip, log per clip
    }
    static void TearDownTestSuite()
    {
        delete s_scratch;
        delete s_root;
        delete s_files;
    }
    static testsupport::ScratchFolder *s_scratch;
    static fs::path *s_root;
    static std::vector<std::string> *s_files;
};
testsupport::ScratchFolder *ClipDetailsTest::s_scratch = nullptr;
fs::path *ClipDetailsTest::s_root = nullptr;
std::vector<std::string> *ClipDetailsTest::s_files = nullptr;

} // namespace

TEST(ClipDetails, ColumnTexts)
{
    const struct
    {
        int seconds;
        const char *text;
    } lengths[] = {{0, "-"}, {-3, "-"}, {12, "0:12"}, {60, "1:00"}, {725, "12:05"}, {3725, "1:02:05"}};
    for (const auto &c : lengths)
        EXPECT_EQ(telemetry::LengthText(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(telemetry::GpsText(true), "yes");
    EXPECT_EQ(telemetry::GpsText(false), "-");

    std::optional<ScopedEnv> utc(std::in_place, "TZ", "UTC0");
    ::tzset();
    const std::time_t written = 1781730305; // 2026-06-17 21:05:05 UTC
    using telemetry::RecordedForm;
    // The name's time wins over the file's; without one, the file's time.
    EXPECT_EQ(telemetry::RecordedText("/c/2024_0501_083005_0007F.MP4", written, RecordedForm::Column), "05-01 08:30");
    EXPECT_EQ(telemetry::RecordedText("/c/20240501-083005F.MP4", written, RecordedForm::Full), "2024-05-01 08:30:05");
    EXPECT_EQ(telemetry::RecordedText("/c/REC_0001.MOV", written, RecordedForm::Full), "2026-06-17 21:05:05");
    EXPECT_EQ(telemetry::RecordedText("/c/REC_0001.MOV", written, RecordedForm::Column), "06-17 21:05");
    utc.reset();
    ::tzset();
}

TEST_F(ClipDetailsTest, LengthGpsAndEventsOfRealClips)
{
    const telemetry::ClipDetails first = telemetry::ReadClipDetails((*s_files)[0]);
    EXPECT_EQ(first.lengthSeconds, 4);
    EXPECT_TRUE(first.gps);
    EXPECT_EQ(first.events, 1);
    const telemetry::ClipDetails second = telemetry::ReadClipDetails((*s_files)[2]);
    EXPECT_EQ(second.lengthSeconds, 4);
    EXPECT_TRUE(second.gps);
    EXPECT_EQ(second.events, 0);
    EXPECT_EQ(telemetry::ClipOpenProblem((*s_files)[0]), "");

    // Without its log the clip has no GPS; an empty clip has no length and
    // the player's library says why it cannot be played.
    const fs::path bare = *s_root / "bare";
    fs::create_directories(bare);
    fs::copy_file((*s_files)[2], bare / "REC_00002.MOV");
    const telemetry::ClipDetails alone = telemetry::ReadClipDetails((bare / "REC_00002.MOV").string());
    EXPECT_EQ(alone.lengthSeconds, 4);
    EXPECT_FALSE(alone.gps);
    std::ofstream(bare / "REC_00009.MOV").close();
    const telemetry::ClipDetails empty = telemetry::ReadClipDetails((bare / "REC_00009.MOV").string());
    EXPECT_EQ(empty.lengthSeconds, 0);
    EXPECT_FALSE(empty.gps);
    EXPECT_EQ(telemetry::ClipOpenProblem((bare / "REC_00009.MOV").string()), "Invalid data found when processing input");
    EXPECT_EQ(telemetry::ClipOpenProblem((bare / "REC_00010.MOV").string()), "No such file or directory");
}

TEST_F(ClipDetailsTest, TheWorkerDescribesTheLatestListInOrder)
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<telemetry::ClipDetailsResult> got;
    {
        telemetry::ClipDetailsWorker worker([&](std::vector<telemetry::ClipDetailsResult> batch) {
            std::lock_guard g(lock);
            for (auto &r : batch)
                got.push_back(std::move(r));
            changed.notify_all();
        });
        // An older list may be cut short; the newer one is described whole, in order.
        worker.Request(1, {(*s_files)[0], (*s_files)[2], (*s_files)[0]});
        worker.Request(2, {(*s_files)[2], (*s_files)[0]});
        std::unique_lock g(lock);
        ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(30), [&] {
            return std::count_if(got.begin(), got.end(), [](const auto &r) { return r.generation == 2; }) == 2;
        }));
    } // the destructor joins the worker; nothing is posted after it
    std::vector<std::string> latest;
    for (const auto &r : got)
        if (r.generation == 2)
            latest.push_back(r.clip);
    EXPECT_EQ(latest, (std::vector<std::string>{(*s_files)[2], (*s_files)[0]}));
    for (const auto &r : got)
        EXPECT_EQ(r.details.lengthSeconds, 4) << r.clip;
}
