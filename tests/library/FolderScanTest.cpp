// Opening a card as cameras lay it out: subfolders to a bounded depth,
// hidden folders and folder links passed over, protected recordings marked,
// and the worker that scans away from the caller's thread (cancelled by the
// next folder, silent once cancelled or destroyed).
#include "ScratchFolder.h"
#include "library/ClipList.h"
#include "library/FolderScan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace library;

class Card : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.ok());
        m_root = m_scratch.path();
    }
    void touch(const std::string &rel)
    {
        const fs::path path = fs::path(m_root) / rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path).put('x');
    }
    std::vector<std::string> relative(const ClipList &list) const
    {
        std::vector<std::string> out;
        for (int row = 0; row < list.Count(); ++row) {
            std::string path = list.PathAt(row).value_or("?");
            out.push_back(path.substr(m_root.size() + 1)
                          + (list.Rows()[row].protectedRecording ? " (protected)" : ""));
        }
        return out;
    }
    testsupport::ScratchFolder m_scratch{"tvxcard"};
    std::string m_root;
};

TEST_F(Card, ListsTheClipsOfACardFromItsRoot)
{
    touch("DCIM/Movie/Front/2024_0612_081800_0002F.MP4");
    touch("DCIM/Movie/Front/2024_0612_081500_0001F.MP4");
    touch("DCIM/Movie/Rear/2024_0612_081500_0001R.MP4");
    touch("DCIM/Movie/Rear/2024_0612_081800_0002R.MP4");
    touch("DCIM/Movie/RO/2024_0612_081700_0009F.MP4"); // locked by the camera
    touch("DCIM/Event/20240612_081600_EF.mp4");
    touch("DCIM/Movie/Front/2024_0612_081500_0001F.nmea"); // no clip
    touch("MISC/a/b/c/REC_00001.MOV");                    // four levels down: found
    touch("MISC/a/b/c/d/REC_00002.MOV");                  // five: too deep
    touch(".Trash-0/DCIM/REC_00003.MOV");                 // hidden folder
    fs::create_directory_symlink(m_root + "/DCIM", m_root + "/again"); // never followed

    ClipList list;
    std::string error;
    ASSERT_EQ(list.AddFolder(m_root, &error), 7) << error;
    EXPECT_EQ(relative(list), (std::vector<std::string>{
                                  "MISC/a/b/c/REC_00001.MOV",
                                  "DCIM/Movie/Front/2024_0612_081500_0001F.MP4",
                                  "DCIM/Movie/Rear/2024_0612_081500_0001R.MP4",
                                  "DCIM/Event/20240612_081600_EF.mp4 (protected)",
                                  "DCIM/Movie/RO/2024_0612_081700_0009F.MP4 (protected)",
                                  "DCIM/Movie/Front/2024_0612_081800_0002F.MP4",
                                  "DCIM/Movie/Rear/2024_0612_081800_0002R.MP4",
                              }));
    const std::string &text = list.Rows()[3].text;
    EXPECT_EQ(text.substr(text.size() - kProtectedMark.size()), kProtectedMark);

    // The locked folder opened by itself, or one file of it, is protected too.
    ASSERT_EQ(list.AddFolder(m_root + "/DCIM/Movie/RO/"), 1);
    EXPECT_TRUE(list.Rows()[0].protectedRecording);
    EXPECT_EQ(list.PathAt(0), m_root + "/DCIM/Movie/RO/2024_0612_081700_0009F.MP4");
    const int event = list.AddFile(m_root + "/DCIM/Event/20240612_081600_EF.mp4");
    ASSERT_GE(event, 0);
    EXPECT_TRUE(list.Rows()[event].protectedRecording);
    const int front = list.AddFile(m_root + "/DCIM/Movie/Front/2024_0612_081500_0001F.MP4");
    ASSERT_GE(front, 0);
    EXPECT_FALSE(list.Rows()[front].protectedRecording);

    // A folder whose clips all lie too deep lists none, without an error.
    EXPECT_EQ(list.AddFolder(m_root + "/.Trash-0"), 1);
    std::string error2;
    EXPECT_EQ(list.AddFolder(m_root + "/MISC/a/b/c/d/none", &error2), -1);
    EXPECT_EQ(list.Count(), 0); // a folder that cannot be read empties the list
    touch("deep/1/2/3/4/5/REC_00004.MOV"); // five levels down
    EXPECT_EQ(list.AddFolder(m_root + "/deep", &error2), 0);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(Card, ScanReportsProgressAndStopsWhenCancelled)
{
    for (int i = 0; i < 600; ++i)
        touch("DCIM/" + std::to_string(i % 3) + "/REC_" + std::to_string(10000 + i) + ".MOV");
    int reports = 0, lastClips = -1;
    const FolderScan scan = ScanClipFolder(m_root, nullptr, [&](const ScanProgress &p) {
        ++reports;
        EXPECT_GE(p.clips, lastClips);
        lastClips = p.clips;
    });
    EXPECT_TRUE(scan.ok);
    EXPECT_EQ(scan.clips.size(), 600u);
    EXPECT_EQ(scan.folders, 5);
    EXPECT_GE(reports, 5);

    std::atomic<bool> cancel{true};
    const FolderScan stopped = ScanClipFolder(m_root, &cancel);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_LT(stopped.clips.size(), 600u);
}

// What a worker posted, as its owner's thread would see it.
struct Posted
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::uint64_t, size_t>> results; // scan, clips
    int progress = 0;

    bool waitFor(size_t n)
    {
        std::unique_lock l(lock);
        return changed.wait_for(l, std::chrono::seconds(20), [&] { return results.size() >= n; });
    }
};

TEST_F(Card, WorkerPostsOnlyTheLatestScan)
{
    for (int i = 0; i < 300; ++i)
        touch("big/REC_" + std::to_string(10000 + i) + ".MOV");
    touch("small/REC_00001.MOV");
    Posted posted;
    {
        FolderScanWorker worker(
            [&](std::uint64_t, ScanProgress) {
                std::lock_guard l(posted.lock);
                ++posted.progress;
            },
            [&](std::uint64_t scan, FolderScan result) {
                std::lock_guard l(posted.lock);
                posted.results.emplace_back(scan, result.clips.size());
                posted.changed.notify_all();
            });
        // Opening another folder replaces the first scan: only the second's
        // result comes, with its own number.
        const std::uint64_t first = worker.Start(m_root + "/big");
        const std::uint64_t second = worker.Start(m_root + "/small");
        EXPECT_NE(first, second);
        ASSERT_TRUE(posted.waitFor(1));
        ::usleep(200 * 1000);
        {
            std::lock_guard l(posted.lock);
            ASSERT_EQ(posted.results.size(), 1u);
            EXPECT_EQ(posted.results[0], std::make_pair(second, size_t(1)));
        }
        // A whole scan, then one cancelled at once: nothing more comes.
        const std::uint64_t third = worker.Start(m_root + "/big");
        ASSERT_TRUE(posted.waitFor(2));
        {
            std::lock_guard l(posted.lock);
            EXPECT_EQ(posted.results[1], std::make_pair(third, size_t(300)));
        }
        worker.Start(m_root);
        worker.Cancel();
        ::usleep(300 * 1000);
        {
            std::lock_guard l(posted.lock);
            EXPECT_EQ(posted.results.size(), 2u);
        }
        // A scan running while the worker goes away: joined, not left behind.
        worker.Start(m_root);
    }
    EXPECT_LE(posted.results.size(), 3u);
}

TEST(FolderScanTexts, SayWhereToLook)
{
    EXPECT_EQ(NoClipsFoundText("/media/card"),
              "No clips found in /media/card; clips may be in a subfolder such as DCIM");
    EXPECT_EQ(ScanProgressText("/media/card", {3, 120}), "Looking for clips in /media/card: 120 found");
}

} // namespace
