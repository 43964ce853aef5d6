/*
 * Tests the settings store through CRegInfo and the platform setting helpers, each test inside its
 * own TempHome so the values file lands under a throwaway config folder. A key must be made
 * writable with CreateKey before any write succeeds, while OpenKey gives a key that only reads.
 * The tests cover missing keys and values, case-insensitive round trips through a fresh object,
 * the string length limit of CRegInfo reads, recovery from damaged value files, key segments that
 * stay inside the store, and writers on several threads. Failed reads always reset the output to
 * zero or empty.
 */
#include "platform/Settings.h"
#include "TempHome.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// Backslash-separated key shared by the tests; the damaged-file test's path shows it stored
// lowercased, one folder per segment, under the current-user hive.
const char kKey[] = "SOFTWARE\\TrivexApp\\Settings";

TEST(Settings, MissingKeyAndValuesReadZeroOrEmpty)
{
    TempHome home;
    CRegInfo reg;
    EXPECT_FALSE(reg.OpenKey(kKey));
    // Preset to non-zero and junk so the expectations prove a failed read overwrites the output
    // rather than leaving it alone.
    uint32_t v = 77;
    std::string s = "junk";
    EXPECT_FALSE(reg.ReadDword("Width", v));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(reg.ReadString("Width", s));
    EXPECT_EQ(s, "");
    // No key was opened or created, so there is nothing to write into.
    EXPECT_FALSE(reg.WriteDword("Width", 1u)); // closed key

    // The key now exists, yet a value never written still reads as missing and zeroes the output.
    ASSERT_TRUE(reg.CreateKey(kKey));
    v = 5;
    EXPECT_FALSE(reg.ReadDword("Height", v));
    EXPECT_EQ(v, 0u);
}

// A link planted at any temporary name a write could use beside the file
// (the name once was path + ".tmp." + pid + "." + count) is never written
// through: the file it points to keeps its bytes.
TEST(Settings, WritesNeverFollowALinkPlantedBesideTheFile)
{
    TempHome home;
    const std::string target = home.path("root-only");
    std::ofstream(target) << "precious";
    const std::string file = home.path("config/values");
    // Plants 500 links, for counters 0 to 499 with this process id, to the precious file, so a
    // write picking a name in that pattern would meet one.
    for (int count = 0; count < 500; ++count)
        ASSERT_EQ(::symlink(target.c_str(), (file + ".tmp." + std::to_string(::getpid()) + "." +
                                             std::to_string(count)).c_str()), 0);
    // Three writes in a row; each must land in the real file, the last one winning.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(platform::WriteFileAtomically(file, "values " + std::to_string(i)));
    EXPECT_EQ(*platform::ReadWholeFile(target), "precious");
    EXPECT_EQ(*platform::ReadWholeFile(file), "values 2");
    // The written file ends up readable and writable by its owner only, mode 0600.
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Settings, ValuesRoundTripAcrossObjectsCaseInsensitively)
{
    TempHome home;
    {
        CRegInfo reg;
        ASSERT_TRUE(reg.CreateKey(kKey));
        EXPECT_TRUE(reg.WriteDword("Width", 1200u));
        EXPECT_TRUE(reg.WriteDword("Left", -20)); // stored as its 32-bit pattern
        // Spaces, an equals sign, CR LF, a percent sign and non-ASCII bytes must all survive the
        // stored form unchanged.
        EXPECT_TRUE(reg.WriteString("Note", "a b=c\r\n%20\xe6\x97\xa5"));
        // Value names compare case-insensitively, so this replaces the earlier Width and the read
        // below sees 1300.
        EXPECT_TRUE(reg.WriteDword("width", 1300u)); // same value, other spelling
    }
    CRegInfo reg;
    // Opened through a differently cased spelling of the same key path.
    ASSERT_TRUE(reg.OpenKey("software\\trivexapp\\SETTINGS"));
    uint32_t w = 0;
    int32_t left = 0;
    std::string note;
    EXPECT_TRUE(reg.ReadDword("WIDTH", w));
    EXPECT_EQ(w, 1300u);
    // Read into an int32_t, the stored 32-bit pattern gives -20 back.
    EXPECT_TRUE(reg.ReadDword("Left", left));
    EXPECT_EQ(left, -20);
    EXPECT_TRUE(reg.ReadString("note", note));
    EXPECT_EQ(note, "a b=c\r\n%20\xe6\x97\xa5");
    // Type mismatch reads as missing.
    EXPECT_FALSE(reg.ReadDword("Note", w));
    EXPECT_EQ(w, 0u);
    // An open-for-query key cannot be written.
    EXPECT_FALSE(reg.WriteDword("Width", 1u));
}

TEST(Settings, StringsThatDoNotFitTheBufferFail)
{
    TempHome home;
    CRegInfo reg;
    ASSERT_TRUE(reg.CreateKey(kKey));
    // 255 characters still read back; 256 do not.
    reg.WriteString("Fits", std::string(255, 'x'));
    reg.WriteString("TooLong", std::string(256, 'x'));
    std::string s;
    EXPECT_TRUE(reg.ReadString("Fits", s));
    EXPECT_EQ(s.size(), 255u);
    EXPECT_FALSE(reg.ReadString("TooLong", s));
    // The failed read leaves the string empty rather than truncated.
    EXPECT_EQ(s, "");
    // The configuration helper has no such limit.
    EXPECT_EQ(platform::GetSettingString(kKey, "TooLong").size(), 256u);
}

TEST(Settings, DamagedLinesAreSkippedAndTheDamagedFileIsKept)
{
    // Where the store keeps the values of kKey inside the test's home, relative to its root.
    const std::string file = "config/trivex/registry/HKEY_CURRENT_USER/software/trivexapp/settings/values";
    struct Case
    {
        const char *name;
        std::string content;
        // False only for the all-binary file, where no line can be read.
        bool keepsHeight; // the good line survives
    } cases[] = {
        {"cut short", "trivex-registry 1\nd Height 700\nd Width 12", true},
        {"no header", "garbage\nd Height 700\nend\n", true},
        {"binary line", "trivex-registry 1\nd Height 700\n" + std::string("\0\0\0\xff\n", 5) + "end\n", true},
        {"out of range", "trivex-registry 1\nd Width 99999999999\nd Height 700\nend\n", true},
        {"not a number", "trivex-registry 1\nd Height 700\nd Width 12x\nend\n", true},
        {"bad escape", "trivex-registry 1\nd Wi%G0 1\nd Height 700\nend\n", true},
        {"after the end", "trivex-registry 1\nd Height 700\nend\nd Width 5\n", true},
        {"all binary", std::string("\0\0\0\xff", 4), false},
    };
    // Each case gets a fresh home, so no copy or value from a previous case is left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        {
            CRegInfo reg;
            ASSERT_TRUE(reg.CreateKey(kKey));
        }
        // CreateKey above made the file; its bytes are now replaced raw, bypassing the store.
        std::ofstream(home.path(file), std::ios::binary | std::ios::trunc) << c.content;
        {
            CRegInfo reg;
            ASSERT_TRUE(reg.OpenKey(kKey));
            uint32_t w = 7, h = 0;
            // Width is absent or damaged in every case, so it never reads back and zeroes w.
            EXPECT_FALSE(reg.ReadDword("Width", w));
            EXPECT_EQ(w, 0u);
            EXPECT_EQ(reg.ReadDword("Height", h), c.keepsHeight);
            EXPECT_EQ(h, c.keepsHeight ? 700u : 0u);
        }
        // The next write keeps the good values and a copy of the damaged file.
        CRegInfo reg;
        ASSERT_TRUE(reg.CreateKey(kKey));
        // The first write after a damaged load rewrites the file from the good values and saves
        // the old bytes beside it as ".damaged".
        EXPECT_TRUE(reg.WriteDword("Depth", 5u));
        uint32_t h = 0, d = 0;
        EXPECT_EQ(reg.ReadDword("Height", h), c.keepsHeight);
        EXPECT_TRUE(reg.ReadDword("Depth", d));
        EXPECT_EQ(d, 5u);
        // The copy holds exactly the damaged bytes, embedded NULs included.
        EXPECT_EQ(platform::ReadWholeFile(home.path(file + ".damaged")), c.content);
        // A sound file makes no further copies.
        EXPECT_TRUE(reg.WriteDword("Depth", 6u));
        // The file written by the previous write loads cleanly, so no numbered copy appears.
        EXPECT_FALSE(std::filesystem::exists(home.path(file + ".damaged.1")));
    }
}

TEST(Settings, KeySegmentsCannotLeaveTheStore)
{
    TempHome home;
    // A key with ".." segments must still resolve to a folder inside the store.
    EXPECT_TRUE(platform::SetSettingString("..\\..\\..\\escape", "x", "1"));
    // Slashes inside a segment must not create extra folders outside it either.
    EXPECT_TRUE(platform::SetSettingString("a/b\\c", "x", "2"));
    EXPECT_EQ(platform::GetSettingString("..\\..\\..\\escape", "x"), "1");
    EXPECT_EQ(platform::GetSettingString("a/b\\c", "x"), "2");
    // Walks every regular file under the test's root; each must lie under the registry folder of
    // the config home.
    for (auto &entry : std::filesystem::recursive_directory_iterator(home.root()))
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().string().rfind(home.path("config/trivex/registry/"), 0), 0u)
                << entry.path();
        }
    // The two hives are separate.
    EXPECT_EQ(platform::GetSettingString("a/b\\c", "x", "none", RegHive::LocalMachine), "none");
}

// Four threads, each with its own CRegInfo on the same key, write ten distinct values apiece; all
// 40 must read back afterwards, so no writer's update is lost to another's.
TEST(Settings, ConcurrentWritersKeepEveryValue)
{
    TempHome home;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            CRegInfo reg;
            reg.CreateKey(kKey);
            for (int i = 0; i < 10; ++i)
                reg.WriteDword("v" + std::to_string(t) + "_" + std::to_string(i), uint32_t(i));
        });
    for (auto &th : threads)
        th.join();
    CRegInfo reg;
    ASSERT_TRUE(reg.OpenKey(kKey));
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i) {
            // Preset to 99 so a read that silently failed would not match i.
            uint32_t v = 99;
            EXPECT_TRUE(reg.ReadDword("v" + std::to_string(t) + "_" + std::to_string(i), v));
            EXPECT_EQ(v, uint32_t(i));
        }
}

} // namespace
