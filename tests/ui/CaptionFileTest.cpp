/*
 * Checks the caption files and their reader. SetUp writes the English and Japanese caption files
 * from built-in resources into a new temporary folder. The tests compare those bytes in full or in
 * part, then drive CCaptionFile: Choose names a folder and a language, and Read looks a key up in
 * a section. After each Read, m_lastResult is checked as the length of the text returned, or zero
 * when nothing was read.
 */
#include "ui/CaptionFile.h"
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

// Binary mode keeps each "\r\n" as two bytes, so the comparisons below see the file's exact line
// ends.
std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream truncates the file, writes the bytes and closes before the next statement,
// so a reader opened afterwards sees all of them.
void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class CaptionFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString();
        ASSERT_TRUE(platform::ExtractResource("STRING", 286, folder + "/StringEng.ini"));
        ASSERT_TRUE(platform::ExtractResource("STRING", 287, folder + "/StringJap.ini"));
    }
    // QTemporaryDir removes the folder and its files when the fixture is destroyed, so every test
    // starts from freshly written caption files.
    QTemporaryDir dir;
    std::string folder;
};

} // namespace

TEST_F(CaptionFiles, EnglishFileByteForByte)
{
    // Each key is padded with spaces to 28 characters before the '=', the text is quoted, lines
    // end in "\r\n", and nine empty lines follow the last key.
    const std::string expected =
        "[Caption]\r\n"
        "IDS_TOOLTIP_PLAY            =\"Play\"\r\n"
        "IDS_TOOLTIP_STOP            =\"Stop\"\r\n"
        "IDS_TOOLTIP_PAUSE           =\"Pause\"\r\n"
        "IDS_TOOLTIP_OPEN_VIDEO      =\"Open Video\"\r\n"
        "IDS_TOOLTIP_FULL_SCREEN     =\"Full Screen\"\r\n"
        "IDS_TOOLTIP_CAPTURE_IMAGE   =\"Capture Image\"\r\n"
        "IDS_TOOLTIP_ONE_FRAME_PLAY  =\"One Frame Play\"\r\n"
        "IDS_TOOLTIP_NORMAL_SCREEN   =\"Normal Screen\"\r\n"
        "IDS_TOOLTIP_CLOSE           =\"Close\"\r\n"
        "IDS_TOOLTIP_MAXMIZE         =\"Maximize\"\r\n"
        "IDS_TOOLTIP_MINIMIZE        =\"Minimize\"\r\n"
        "IDS_TOOLTIP_RESTORE         =\"Restore\"\r\n"
        "IDS_TOOLTIP_BROSWER_FOLDER  =\"Browse Folder\"\r\n"
        "IDS_TOOLTIP_ADD_FILE        =\"Add File\"\r\n"
        "IDS_TOOLTIP_DELETE_FILE     =\"Delete File\"\r\n"
        "IDS_SELECT_DIRECTORY        =\"Select a Directory\"\r\n"
        "IDS_OPEN_GPS_FILE_FAILED    =\"An unknown error occurs when the system access %s\"\r\n"
        "IDS_CAN_NOT_PLAY_VIDEO_FILE =\"Can not play video file\"\r\n"
        "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
    EXPECT_EQ(readBytes(folder + "/StringEng.ini"), expected);
}

TEST_F(CaptionFiles, JapaneseFileIsShiftJis)
{
    const std::string bytes = readBytes(folder + "/StringJap.ini");
    // "停止" in code page 932, quoted, after the key padded to 28 characters.
    EXPECT_NE(bytes.find("IDS_TOOLTIP_STOP            =\"\x92\xe2\x8e\x7e\"\r\n"), std::string::npos);
    // The ASCII digit of "1ファイルを開く".
    EXPECT_NE(bytes.find("=\"1\x83t\x83@\x83"
                         "C\x83\x8b"),
              std::string::npos);
    // The 23 bytes are the last quote and its line end (3) plus ten empty lines of two bytes each
    // (20).
    EXPECT_EQ(bytes.rfind("\"\r\n"), bytes.size() - 23); // ten empty lines after the last key
    EXPECT_EQ(bytes.compare(0, 11, "[Caption]\r\n"), 0);
}

TEST_F(CaptionFiles, ReaderFollowsTheLanguage)
{
    struct Case
    {
        uint16_t lang;
        const char *key;
        QString text;
    } cases[] = {
        {0x0411, "IDS_TOOLTIP_STOP", QString::fromUtf8("停止")},
        {0x0411, "IDS_TOOLTIP_DELETE_FILE", QString::fromUtf8("ファイルを再生リストから削除")},
        {0x0411, "IDS_TOOLTIP_OPEN_VIDEO", QString::fromUtf8("1ファイルを開く")},
        {0x0409, "IDS_TOOLTIP_STOP", "Stop"},
        {0x0809, "IDS_TOOLTIP_STOP", "Stop"},       // other English: still the English file
        {0x0011, "IDS_TOOLTIP_STOP", "Stop"},       // Japanese without the region is not 0x0411
        {0x0409, "ids_tooltip_maxmize", "Maximize"}, // keys match without regard to case
        {0x0409, "IDS_NO_SUCH_KEY", ""},
    };
    for (const auto &c : cases) {
        CCaptionFile f;
        f.Choose(folder, c.lang);
        // The section is asked for as "CAPTION" while the file says "[Caption]", so sections match
        // without regard to case as well.
        EXPECT_EQ(f.Read("CAPTION", c.key), c.text) << c.lang << " " << c.key;
    }

    CCaptionFile eng;
    eng.Choose(folder, 0x0409);
    const QString fmt = eng.Read("CAPTION", "IDS_OPEN_GPS_FILE_FAILED");
    EXPECT_EQ(fmt.toStdString(), "An unknown error occurs when the system access %s");
    // m_lastResult holds the length of the text just read; the %s comes back as written, not
    // filled in.
    EXPECT_EQ(eng.m_lastResult, fmt.size());
    EXPECT_EQ(eng.Read("NOSECTION", "IDS_TOOLTIP_PLAY"), QString());
}

TEST_F(CaptionFiles, MissingFileLongTextsAndEditedFiles)
{
    CCaptionFile missing;
    missing.Choose(folder + "/nowhere", 0x0409);
    EXPECT_EQ(missing.Read("CAPTION", "IDS_TOOLTIP_PLAY"), QString());
    EXPECT_EQ(missing.m_lastResult, 0);

    const std::string path = folder + "/StringEng.ini";
    // Spaces around the '=' are accepted; of the 300-character value only the first 254 characters
    // are returned, and m_lastResult reports 254.
    writeBytes(path, "[Caption]\r\nIDS_LONG = \"" + std::string(300, 'x') + "\"\r\n");
    CCaptionFile f;
    f.Choose(folder, 0x0409);
    EXPECT_EQ(f.Read("CAPTION", "IDS_LONG"), QString(254, 'x'));
    EXPECT_EQ(f.m_lastResult, 254);

    // The next start writes the file again.
    ASSERT_TRUE(platform::ExtractResource("STRING", 286, path));
    // f was chosen before the file was rewritten, yet Read finds the restored key without another
    // Choose.
    EXPECT_EQ(f.Read("CAPTION", "IDS_TOOLTIP_CLOSE"), "Close");
}
