// Moving files to the desktop's trash: the home trash under XDG_DATA_HOME with
// its info records, name clashes, links in the way, and a file on another
// file system going to that file system's own trash.
#include "library/Trash.h"

#include "ScopedEnv.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path &p)
{
    std::stringstream s;
    s << std::ifstream(p).rdbuf();
    return s.str();
}

void writeText(const fs::path &p, const std::string &text)
{
    std::ofstream(p) << text;
}

class TrashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.ok());
        m_root = m_scratch.path();
        m_dataHome.emplace("XDG_DATA_HOME", (m_root / "data").c_str());
        fs::create_directories(m_root / "card dir");
    }
    void TearDown() override
    {
        m_dataHome.reset();
    }

    testsupport::ScratchFolder m_scratch{"tvxtrash"};
    fs::path m_root;
    std::optional<ScopedEnv> m_dataHome;
};

} // namespace

TEST(Trash, NamesAndPathEncoding)
{
    const struct
    {
        const char *name;
        int n;
        const char *candidate;
    } names[] = {
        {"REC_0001.MOV", 1, "REC_0001.MOV"},
        {"REC_0001.MOV", 2, "REC_0001.2.MOV"},
        {"REC_0001.nmea", 12, "REC_0001.12.nmea"},
        {"README", 3, "README.3"},       // no ending
        {".hidden", 2, ".hidden.2"},     // a leading dot is no ending
        {"a.b.MP4", 2, "a.b.2.MP4"},     // only the last ending
    };
    for (const auto &c : names)
        EXPECT_EQ(library::TrashNameCandidate(c.name, c.n), c.candidate) << c.name << " " << c.n;

    EXPECT_EQ(library::EncodeTrashPath("/card/DCIM/REC_0001.MOV"), "/card/DCIM/REC_0001.MOV");
    EXPECT_EQ(library::EncodeTrashPath("/a b/100%/x\n\xC3\xA9.mov"), "/a%20b/100%25/x%0A%C3%A9.mov");
}

TEST_F(TrashTest, HomeTrashKeepsWhereAndWhenAndResolvesClashes)
{
    const fs::path clip = m_root / "card dir" / "REC_0001.MOV";
    writeText(clip, "first");
    const library::TrashResult first = library::MoveToTrash(clip);
    ASSERT_TRUE(first.ok) << first.error;
    const fs::path trash = m_root / "data" / "Trash";
    EXPECT_EQ(first.trashedPath, (trash / "files" / "REC_0001.MOV").string());
    EXPECT_EQ(first.infoPath, (trash / "info" / "REC_0001.MOV.trashinfo").string());
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_EQ(readText(first.trashedPath), "first");
    // Three lines: the group, where it was, when (local time, to the second).
    const std::string info = readText(first.infoPath);
    const std::string path = library::EncodeTrashPath(clip.string());
    EXPECT_NE(path.find("card%20dir"), std::string::npos);
    const std::string head = "[Trash Info]\nPath=" + path + "\nDeletionDate=";
    ASSERT_EQ(info.substr(0, head.size()), head) << info;
    const std::string date = info.substr(head.size());
    ASSERT_EQ(date.size(), 20u) << info;
    const std::string shape = "0000-00-00T00:00:00"; // 0: a digit
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(date[i])) != 0 : date[i] == shape[i])
            << date;
    EXPECT_EQ(date.back(), '\n');
    struct stat st;
    ASSERT_EQ(::stat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The same name again: a second entry beside the first, which stays.
    writeText(clip, "second");
    const library::TrashResult second = library::MoveToTrash(clip);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.trashedPath, (trash / "files" / "REC_0001.2.MOV").string());
    EXPECT_EQ(readText(trash / "files" / "REC_0001.MOV"), "first");
    EXPECT_EQ(readText(second.trashedPath), "second");

    // A link where the next info file would go is neither followed nor
    // replaced; a file without info is not replaced either.
    const fs::path victim = m_root / "victim";
    writeText(victim, "keep");
    fs::create_symlink(victim, trash / "info" / "REC_0001.3.MOV.trashinfo");
    writeText(trash / "files" / "REC_0001.4.MOV", "stray");
    writeText(clip, "third");
    const library::TrashResult third = library::MoveToTrash(clip);
    ASSERT_TRUE(third.ok) << third.error;
    EXPECT_EQ(third.trashedPath, (trash / "files" / "REC_0001.5.MOV").string());
    EXPECT_EQ(readText(victim), "keep");
    EXPECT_EQ(readText(trash / "files" / "REC_0001.4.MOV"), "stray");
    EXPECT_FALSE(fs::exists(trash / "info" / "REC_0001.4.MOV.trashinfo"));
}

TEST_F(TrashTest, WhatCannotBeTrashedStaysWhereItIs)
{
    EXPECT_FALSE(library::MoveToTrash((m_root / "card dir" / "missing.MOV").string()).ok);
    EXPECT_FALSE(library::MoveToTrash("relative.MOV").ok);
    // A trash that is a link is not used.
    fs::create_directories(m_root / "data");
    fs::create_directories(m_root / "elsewhere");
    fs::create_directory_symlink(m_root / "elsewhere", m_root / "data" / "Trash");
    const fs::path clip = m_root / "card dir" / "REC_0002.MOV";
    writeText(clip, "x");
    const library::TrashResult r = library::MoveToTrash(clip);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(fs::exists(clip));
    EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));
}

TEST_F(TrashTest, AFileOnAnotherFileSystemGoesToThatFileSystemsTrash)
{
    // /dev/shm stands for a camera card: its own file system, its own trash.
    struct stat shm, tmp;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(m_root.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    const testsupport::ScratchFolder cardFolder("tvxcard", "/dev/shm");
    ASSERT_TRUE(cardFolder.ok());
    const fs::path card = cardFolder.path();
    const fs::path clip = card / "REC_0003.MOV";
    writeText(clip, "card");
    const fs::path cardTrash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
    const bool hadTrash = fs::exists(cardTrash);
    const library::TrashResult r = library::MoveToTrash(clip);
    const std::string info = r.ok ? readText(r.infoPath) : std::string();
    if (r.ok) {
        fs::remove(r.trashedPath);
        fs::remove(r.infoPath);
    }
    if (!hadTrash)
        fs::remove_all(cardTrash);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(fs::path(r.trashedPath).parent_path().parent_path(), cardTrash);
    // Paths in a top-folder trash are relative to that top folder.
    EXPECT_NE(info.find("\nPath=" + library::EncodeTrashPath(card.filename().string()) + "/REC_0003.MOV\n"),
              std::string::npos)
        << info;
    EXPECT_FALSE(fs::exists(m_root / "data" / "Trash" / "files" / "REC_0003.MOV"));
}
