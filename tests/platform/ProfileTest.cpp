/*
 * Checks the INI profile functions against files written into a temporary home. On the read side
 * it covers case-insensitive section and key lookup, quote and blank trimming, defaults, and
 * truncation to the caller's buffer. On the write side it checks that one key or section is edited
 * in place while every other byte is kept, and where a bare file name resolves. It also checks
 * that names or values containing line breaks are refused, and that four threads writing distinct
 * keys at once lose none. Each test makes its own TempHome, so no file carries over from one test
 * to the next.
 */
#include "platform/Profile.h"
#include "TempHome.h"
#include "platform/Settings.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace platform;

namespace {

std::string padded(const std::string &key)
{
    // Pads with blanks to 28 characters, so the reader must trim trailing spaces before '='. The
    // key must be at most 28 characters long, because 28 - key.size() is an unsigned size.
    return key + std::string(28 - key.size(), ' ');
}

void writeFile(const std::string &path, const std::string &data)
{
    // Binary mode keeps the bytes exactly as given, CR LF included.
    std::ofstream(path, std::ios::binary) << data;
}

// A caption file laid out as the programs ship it: CR LF, keys padded to 28, quoted texts.
std::string captionFile()
{
    std::string f = "[Caption]\r\n";
    f += padded("IDS_TOOLTIP_PLAY") + "=\"Play\"\r\n";
    // These bytes must come back unchanged, with no change of encoding on the way.
    f += padded("IDS_TOOLTIP_STOP") + "=\"\x92\xe2\x8e\x7e\"\r\n"; // Shift_JIS bytes
    f += padded("IDS_OPEN_GPS_FILE_FAILED") + "=\"An unknown error occurs when the system access %s\"\r\n";
    // 300 characters: longer than the 255-byte buffer used in the truncation check below.
    f += padded("IDS_LONG") + "=\"" + std::string(300, 'a') + "\"\r\n";
    // Only an opening quote, and the expected value keeps it, so quotes are stripped only when
    // they enclose the whole value.
    f += padded("IDS_ONE_QUOTE") + "=\"open\r\n";
    // Blanks around the value are trimmed, but quotes that are not at both ends stay in the text.
    f += padded("IDS_INNER") + "=  say \"hi\" there  \r\n";
    // Trailing empty lines must not be read as keys or break the parse.
    for (int i = 0; i < 9; ++i)
        f += "\r\n";
    return f;
}

TEST(Profile, ReadsWithTheClassicRules)
{
    TempHome home;
    std::string path = home.path("StringEng.ini");
    writeFile(path, captionFile());
    struct Case
    {
        const char *section, *key, *def;
        std::string expected;
    } cases[] = {
        {"CAPTION", "IDS_TOOLTIP_PLAY", "", "Play"},
        {"caption", "ids_tooltip_play", "", "Play"},
        {"Caption", "IDS_TOOLTIP_STOP", "", "\x92\xe2\x8e\x7e"},
        {"CAPTION", "IDS_OPEN_GPS_FILE_FAILED", "", "An unknown error occurs when the system access %s"},
        {"CAPTION", "IDS_ONE_QUOTE", "", "\"open"},
        {"CAPTION", "IDS_INNER", "", "say \"hi\" there"},
        {"CAPTION", "IDS_MISSING", "", ""},
        {"CAPTION", "IDS_MISSING", "fallback", "fallback"},
        {"OTHER", "IDS_TOOLTIP_PLAY", "d", "d"},
    };
    // Section and key match regardless of case; an absent key or an absent section both give the
    // default, and an empty default gives an empty string.
    for (const auto &c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, path), c.expected) << c.key;

    // A 300-character text is cut to what a 255-byte buffer holds.
    char buf[255];
    // The buffer holds 254 characters plus the terminating NUL; the return value counts only the
    // copied characters.
    EXPECT_EQ(GetPrivateProfileString("CAPTION", "IDS_LONG", "", buf, sizeof buf, path), 254u);
    EXPECT_EQ(std::string(buf), std::string(254, 'a'));
    // The default is cut the same way: size 4 holds "abc" and the NUL, so 3 is returned.
    EXPECT_EQ(GetPrivateProfileString("CAPTION", "IDS_MISSING", "abcdef", buf, 4, path), 3u);
    EXPECT_STREQ(buf, "abc");

    // A file that does not exist reads as if every key were missing.
    EXPECT_EQ(GetPrivateProfileString("CAPTION", "IDS_TOOLTIP_PLAY", "none", home.path("missing.ini")),
              "none");
}

TEST(Profile, IntegersReadTheirLeadingNumber)
{
    TempHome home;
    std::string path = home.path("setting.ini");
    // B has a leading blank and trailing junk, and its leading -42 is taken. C has no digits and D
    // is empty, and both give 0, not the default; only the absent key E gives 5.
    writeFile(path, "[VIDEO]\nA=1\nB= -42x\nC=abc\nD=\n");
    EXPECT_EQ(GetPrivateProfileInt("video", "A", 5, path), 1);
    EXPECT_EQ(GetPrivateProfileInt("VIDEO", "B", 5, path), -42);
    EXPECT_EQ(GetPrivateProfileInt("VIDEO", "C", 5, path), 0);
    EXPECT_EQ(GetPrivateProfileInt("VIDEO", "D", 5, path), 0);
    EXPECT_EQ(GetPrivateProfileInt("VIDEO", "E", 5, path), 5);
}

TEST(Profile, WritingAKeyKeepsTheRestOfTheFile)
{
    TempHome home;
    std::string path = home.path("setting.ini");
    // A comment line, CR LF endings, a padded ' save = 0 ' line and a blank line ending the
    // section show which bytes survive the edits.
    const std::string before =
        "; comment\r\n[Information]\r\nID=me@example.com\r\n  save = 0 \r\n\r\n[VIDEO]\r\nPath=x\r\n";
    writeFile(path, before);

    EXPECT_TRUE(WritePrivateProfileString("information", "SAVE", "1", path)); // replaced in place
    EXPECT_TRUE(
        WritePrivateProfileString("Information", "PassWord", "c2VjcmV0", path)); // added to its section
    EXPECT_TRUE(WritePrivateProfileString("VIDEO", "ProcessPathError", "0", path));
    EXPECT_TRUE(WritePrivateProfileString("New", "K", "v", path)); // new section at the end
    auto after = ReadWholeFile(path);
    ASSERT_TRUE(after);
    // SAVE replaces the padded line with the caller's spelling. PassWord goes after the section's
    // last key but before its blank line, and the new section is appended using the file's CR LF
    // endings.
    EXPECT_EQ(*after, "; comment\r\n[Information]\r\nID=me@example.com\r\nSAVE=1\r\nPassWord=c2VjcmV0\r\n\r\n"
                      "[VIDEO]\r\nPath=x\r\nProcessPathError=0\r\n[New]\r\nK=v\r\n");
    EXPECT_EQ(GetPrivateProfileString("INFORMATION", "password", "", path), "c2VjcmV0");

    // A null value removes one key; a null key on the next line removes the whole section with all
    // its keys.
    EXPECT_TRUE(WritePrivateProfileString("Information", "ID", nullptr, path));
    EXPECT_TRUE(WritePrivateProfileString("VIDEO", nullptr, nullptr, path));
    EXPECT_EQ(*ReadWholeFile(path),
              "; comment\r\n[Information]\r\nSAVE=1\r\nPassWord=c2VjcmV0\r\n\r\n[New]\r\nK=v\r\n");
    EXPECT_EQ(GetPrivateProfileString("Information", "ID", "gone", path), "gone");
}

TEST(Profile, WritingCreatesTheFileInTheConfigFolder)
{
    TempHome home;
    EXPECT_TRUE(WritePrivateProfileString("Information", "ID", "", "setting.ini"));
    EXPECT_TRUE(WritePrivateProfileString("Information", "SAVE", "0", "setting.ini"));
    // A bare file name resolves into the config folder under TempHome, which the first write
    // creates along with the file.
    EXPECT_EQ(ProfilePath("setting.ini"), home.path("config/trivex/setting.ini"));
    EXPECT_EQ(*ReadWholeFile(home.path("config/trivex/setting.ini")), "[Information]\r\nID=\r\nSAVE=0\r\n");
    EXPECT_EQ(GetPrivateProfileString("Information", "ID", "def", "setting.ini"), ""); // present but empty
    // A file whose last line has no line end gets one before the new line.
    writeFile(home.path("lf.ini"), "[A]\nx=1");
    EXPECT_TRUE(WritePrivateProfileString("A", "y", "2", home.path("lf.ini")));
    // The file here uses LF, so the appended line uses LF as well.
    EXPECT_EQ(*ReadWholeFile(home.path("lf.ini")), "[A]\nx=1\ny=2\n");
}

} // namespace

TEST(Profile, LineBreaksCannotInjectKeysOrSections)
{
    TempHome home;
    std::string path = home.path("setting.ini");
    writeFile(path, "[Information]\nSAVE=0\n");
    struct Case
    {
        const char *section, *key, *value;
    } cases[] = {
        {"Information", "ID", "me\r\nSAVE=1"},
        {"Information", "ID", "me\nSAVE=1"},
        {"Information", "ID", "me\r[VIDEO]"},
        {"Information", "ID\nSAVE", "1"},
        {"Information]\n[X", "ID", "1"},
    };
    // Each write whose section, key or value holds a CR or LF is refused, and the file stays byte
    // for byte as it was.
    for (const auto &c : cases)
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, path)) << c.value;
    EXPECT_EQ(*ReadWholeFile(path), "[Information]\nSAVE=0\n");
    // '=', ';' and brackets inside a value are stored and read back unchanged; only line breaks
    // are refused.
    EXPECT_TRUE(WritePrivateProfileString("Information", "ID", "me = you; [x]", path));
    EXPECT_EQ(GetPrivateProfileString("Information", "ID", "", path), "me = you; [x]");
}

TEST(Profile, WritersInParallelLoseNoKey)
{
    TempHome home;
    std::string path = home.path("setting.ini");
    // 4 writers times 25 keys gives 100 distinct keys in one section of a file that does not exist
    // at the start. All must be present afterwards, so no writer's edit may overwrite another's.
    constexpr int kWriters = 4, kKeys = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "K" + std::to_string(w) + "_" + std::to_string(k);
                WritePrivateProfileString("VIDEO", key.c_str(), "v", path);
            }
        });
    for (auto &t : writers)
        t.join();
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "K" + std::to_string(w) + "_" + std::to_string(k);
            EXPECT_EQ(GetPrivateProfileString("VIDEO", key, "missing", path), "v") << key;
        }
}
