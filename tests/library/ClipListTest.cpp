// The clip list's state: ordering, removal, bad row data and folder scans
// over real files.
#include "library/ClipList.h"
#include "library/ClipNaming.h"
#include "sample-drive/MediaGen.h"

#include "ScopedEnv.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using library::ClipList;

std::vector<std::string> names(const ClipList &list)
{
    std::vector<std::string> out;
    for (int row = 0; row < list.Count(); ++row)
        out.push_back(std::string(library::FileNameOf(list.PathAt(row).value_or("?"))));
    return out;
}

// A private folder, removed afterwards; the zone is UTC for the entry texts.
class ClipListFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.ok());
        m_root = m_scratch.path();
        m_zone.emplace("TZ", "UTC0");
        ::tzset();
    }
    void TearDown() override
    {
        m_zone.reset();
        ::tzset();
    }
    // An empty file written at the given time.
    std::string touch(const std::string &rel, std::time_t mtime)
    {
        std::string path = m_root + "/" + rel;
        std::ofstream(path).put('x');
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
        return path;
    }

    testsupport::ScratchFolder m_scratch{"tvxlib"};
    std::string m_root;
    std::optional<ScopedEnv> m_zone;
};

TEST(ClipList, KeepsSequenceOrderWhateverTheAddingOrder)
{
    ClipList list;
    EXPECT_EQ(list.Add("/d/clip_0003.MOV", 0), 0);
    EXPECT_EQ(list.Add("/d/clip_0001.MOV", 0), 0);
    EXPECT_EQ(list.Add("/d/clip_0002.MOV", 0), 1);
    EXPECT_EQ(list.Add("/d/holiday.MOV", 0), 0);     // no number: top
    EXPECT_EQ(list.Add("/d/clip_0002R.MOV", 0), 3);  // after its front clip
    EXPECT_EQ(list.Add("/d/clip_0002.MOV", 0), 4);   // the same file again: listed twice
    EXPECT_EQ(list.Add("/d/notes.txt", 0), -1);
    EXPECT_EQ(list.Add("/d/movie.MOV.bak", 0), -1);
    EXPECT_EQ(names(list), (std::vector<std::string>{"holiday.MOV", "clip_0001.MOV", "clip_0002.MOV",
                                                     "clip_0002R.MOV", "clip_0002.MOV",
                                                     "clip_0003.MOV"}));
    EXPECT_EQ(list.PathCount(), 6);
    // Whole paths compare, never a part of one.
    EXPECT_EQ(list.RowOfPath("/d/clip_0002.MOV"), 2);
    EXPECT_EQ(list.RowOfPath("/d/clip_0002"), -1);
    EXPECT_EQ(list.RowOfPath("/d/clip"), -1);
    EXPECT_EQ(list.RowOfPath(""), -1);
}

TEST(ClipList, RemoveSelectsTheRowBeforeOrTheNewFirst)
{
    ClipList list;
    for (const char *path : {"/d/c_1.MOV", "/d/c_2.MOV", "/d/c_3.MOV"})
        list.Add(path, 0);
    EXPECT_EQ(list.Remove(3), -1); // out of range: nothing happens
    EXPECT_EQ(list.Remove(-1), -1);
    EXPECT_EQ(list.Count(), 3);

    EXPECT_EQ(list.Remove(0), 0); // the first: the new first
    EXPECT_EQ(names(list), (std::vector<std::string>{"c_2.MOV", "c_3.MOV"}));
    EXPECT_EQ(list.Remove(1), 0); // the row before
    EXPECT_EQ(names(list), (std::vector<std::string>{"c_2.MOV"}));
    EXPECT_EQ(list.PathCount(), 3); // stale paths stay while rows remain
    EXPECT_EQ(list.Remove(0), -1);  // the only one: empty, paths dropped
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.PathCount(), 0);

    // Path indexes start again from 0 and still match their rows.
    EXPECT_EQ(list.Add("/d/c_7.MOV", 0), 0);
    EXPECT_EQ(list.Rows()[0].pathIndex, 0);
    EXPECT_EQ(list.PathAt(0), "/d/c_7.MOV");
}

TEST(ClipList, ClearRowsKeepsPathsAndBadIndexesGiveNothing)
{
    ClipList list;
    list.Add("/d/a_1.MOV", 0);
    list.Add("/d/a_2.MOV", 0);
    list.ClearRows();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.PathCount(), 2);
    list.Add("/e/b_1.MOV", 0);
    EXPECT_EQ(list.Rows()[0].pathIndex, 2);
    EXPECT_EQ(list.PathAt(0), "/e/b_1.MOV");

    for (int row : {-1, 1, 1 << 30})
        EXPECT_EQ(list.PathAt(row), std::nullopt) << row;
    EXPECT_EQ(list.PathOfIndex(0), "/d/a_1.MOV"); // stale, but held
    for (int index : {-1, 3, 1 << 30})
        EXPECT_EQ(list.PathOfIndex(index), std::nullopt) << index;
}

TEST_F(ClipListFolder, FolderScanSortsListsTimesAndLeavesTheWorkingFolder)
{
    const std::time_t t = 1552638605; // 2019-03-15 08:30:05 UTC
    // Written in an order the directory would not sort.
    touch("clip_0003.MOV", t + 3);
    touch("clip_0001R.MOV", t + 1);
    touch("clip_0002.MOV", t + 2);
    touch("clip_0001.MOV", t);
    touch("holiday.MOV", t - 86400);
    touch("notes.txt", t);
    touch("movie.MOV.bak", t);
    fs::create_directory(m_root + "/sub_0000.MOV"); // a folder with a clip's name
    fs::create_directory(m_root + "/deeper");
    touch("deeper/clip_0004.MOV", t); // subfolders are scanned too
    fs::create_symlink(m_root + "/clip_0003.MOV", m_root + "/link_0005.MOV");
    fs::create_symlink(m_root + "/gone.MOV", m_root + "/dangling_0006.MOV");

    ClipList list;
    list.Add("/elsewhere/old_0001.MOV", 0);
    const fs::path before = fs::current_path();
    std::string error;
    EXPECT_EQ(list.AddFolder(m_root, &error), 7);
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_EQ(error, "");

    std::vector<std::string> texts;
    for (const ClipList::Entry &entry : list.Rows())
        texts.push_back(entry.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "holiday.MOV         2019-03-14 08:30:05",
                         "clip_0001.MOV       2019-03-15 08:30:05",
                         "clip_0001R.MOV      2019-03-15 08:30:06",
                         "clip_0002.MOV       2019-03-15 08:30:07",
                         "clip_0003.MOV       2019-03-15 08:30:08",
                         "clip_0004.MOV       2019-03-15 08:30:05", // from the subfolder
                         "link_0005.MOV       2019-03-15 08:30:08",
                     }));
    EXPECT_EQ(list.PathAt(1), m_root + "/clip_0001.MOV");
    EXPECT_EQ(list.PathAt(5), m_root + "/deeper/clip_0004.MOV");
    EXPECT_EQ(list.PathCount(), 8); // the earlier path stays behind

    // A trailing slash makes no double one.
    EXPECT_EQ(list.AddFolder(m_root + "/deeper/"), 1);
    EXPECT_EQ(list.PathAt(0), m_root + "/deeper/clip_0004.MOV");
}

TEST_F(ClipListFolder, UnreadableFolderEmptiesTheList)
{
    touch("file_0001.MOV", 0);
    ClipList list;
    for (const std::string &folder : {m_root + "/missing", m_root + "/file_0001.MOV"}) {
        list.Add("/d/a_1.MOV", 0);
        std::string error;
        EXPECT_EQ(list.AddFolder(folder, &error), -1) << folder;
        EXPECT_NE(error.find(folder), std::string::npos) << error;
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.PathAt(0), std::nullopt);
        list.Add("/d/a_1.MOV", 0);
        EXPECT_EQ(list.AddFolder(folder), -1); // no error wanted
        EXPECT_EQ(list.Count(), 0);
    }
    // A folder without clips is no error: the list is empty. A link to
    // nothing is skipped, and its failed look-up is no read error.
    fs::create_directory(m_root + "/empty");
    fs::create_symlink(m_root + "/gone.MOV", m_root + "/empty/dangling_0001.MOV");
    std::string error;
    EXPECT_EQ(list.AddFolder(m_root + "/empty", &error), 0) << error;
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ClipListFolder, AddFileTakesRegularClipFilesWithTheirTime)
{
    const std::string clip = touch("trip_0002.MOV", 1552638605);
    touch("readme.txt", 0);
    fs::create_directory(m_root + "/dir_0001.MOV");

    ClipList list;
    EXPECT_EQ(list.AddFile(clip), 0);
    EXPECT_EQ(list.Rows()[0].text, "trip_0002.MOV       2019-03-15 08:30:05");
    EXPECT_EQ(list.AddFile(m_root + "/readme.txt"), -1);
    EXPECT_EQ(list.AddFile(m_root + "/dir_0001.MOV"), -1);
    EXPECT_EQ(list.AddFile(m_root + "/missing_0001.MOV"), -1);
    EXPECT_EQ(list.AddFile(clip), 1);
    EXPECT_EQ(list.Count(), 2);
}

// The generator's recordings as the list sees them: fronts before their
// rear twins, and every clip's log and twin found by the naming rules.
TEST_F(ClipListFolder, ListsAGeneratedDrive)
{
    namespace mg = trivex::mediagen;
    mg::DriveOptions drive;
    drive.outDir = m_root + "/drive";
    drive.clips = 3;
    drive.firstNumber = 98;
    drive.clip.width = 80;
    drive.clip.height = 48;
    drive.clip.seconds = 1;
    drive.clip.audio = false;
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(mg::WriteDrive(drive, &written, &error)) << error;

    ClipList list;
    ASSERT_EQ(list.AddFolder(drive.outDir), 6);
    for (int row = 0; row < list.Count(); row += 2) {
        const std::string front = list.PathAt(row).value();
        const std::string rear = list.PathAt(row + 1).value();
        SCOPED_TRACE(front);
        EXPECT_FALSE(library::IsRearClipName(front));
        EXPECT_EQ(library::RearTwinPath(front), rear);
        EXPECT_EQ(library::FrontTwinPath(rear), front);
        EXPECT_EQ(library::GpsLogPathFor(front), library::GpsLogPathFor(rear));
        EXPECT_TRUE(fs::is_regular_file(library::GpsLogPathFor(front)));
        // The files of one clip, in the order the generator lists them.
        EXPECT_EQ(written.at(row / 2 * 3), front);
        EXPECT_EQ(written.at(row / 2 * 3 + 1), rear);
        EXPECT_EQ(written.at(row / 2 * 3 + 2), library::GpsLogPathFor(front));
    }
}

} // namespace
