// The paths the main window is handed: what each is, which folder of a drop
// counts, and what Delete File moves for a clip; on real files.
#include "ui/ClipPaths.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace trivex;
namespace fs = std::filesystem;

namespace {

class ClipPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.ok());
        m_root = m_scratch.path();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(m_root + "/locked.MOV", fs::perms::owner_all, ec); // so that it can go
    }
    std::string file(const std::string &rel)
    {
        const std::string path = m_root + "/" + rel;
        std::ofstream(path).put('x');
        return path;
    }
    testsupport::ScratchFolder m_scratch{"tvxpaths"};
    std::string m_root;
};

} // namespace

TEST_F(ClipPaths, TriageSaysWhatAPathIs)
{
    fs::create_directory(m_root + "/card");
    const std::string clip = file("clip_0001.MOV");
    const std::string locked = file("locked.MOV");
    fs::permissions(locked, fs::perms::none);
    ::mkfifo((m_root + "/fifo").c_str(), 0600);
    struct Case
    {
        std::string path;
        PathKind kind;
        const char *problem; // part of the problem text
    } const cases[] = {
        {m_root + "/card", PathKind::Folder, ""},
        {clip, PathKind::File, ""},
        {m_root + "/notes.txt.missing", PathKind::Unusable, "No such file"},
        {m_root + "/fifo", PathKind::Unusable, "not a file or folder"},
        // Root reads any file: the check is only meaningful for other users.
        {locked, ::geteuid() == 0 ? PathKind::File : PathKind::Unusable, ::geteuid() == 0 ? "" : "Permission"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const PathTriage t = TriagePath(c.path);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_NE(t.problem.find(c.problem), std::string::npos) << t.problem;
        EXPECT_EQ(t.problem.empty(), c.kind != PathKind::Unusable);
    }
}

TEST_F(ClipPaths, OnlyTheLastFolderOfADropCounts)
{
    fs::create_directory(m_root + "/a");
    fs::create_directory(m_root + "/b");
    const std::string clip = file("clip_0001.MOV");
    EXPECT_EQ(LastFolder({}), std::nullopt);
    EXPECT_EQ(LastFolder({clip, m_root + "/gone"}), std::nullopt);
    EXPECT_EQ(LastFolder({m_root + "/a", clip, m_root + "/b", clip}), std::optional<size_t>(2));
    EXPECT_EQ(LastFolder({m_root + "/a", clip}), std::optional<size_t>(0));
}

TEST_F(ClipPaths, DeleteFileMovesTheWholeRecording)
{
    const std::string front = file("2026_1216_230438_001.MOV");
    const std::string rear = file("2026_1216_230438_001R.MOV");
    const std::string log = file("2026_1216_230438_001.nmea");
    // Picked by its rear clip: both clips and the log, each once.
    const std::vector<std::string> files = RecordingFilesToTrash(rear);
    EXPECT_EQ(files.size(), 3u);
    for (const std::string &f : {front, rear, log})
        EXPECT_EQ(std::count(files.begin(), files.end(), f), 1) << f;
    EXPECT_EQ(files.back(), log);

    // A log that is a link is not the recording's to move.
    const std::string lone = file("2026_1216_231000_002.MOV");
    fs::create_symlink(log, m_root + "/2026_1216_231000_002.nmea");
    EXPECT_EQ(RecordingFilesToTrash(lone), std::vector<std::string>{lone});
}
