// The upload's rules without any network: clip kinds, the request's header
// lines and body layout, escaping, the sign-in form and token, the digits.
#include "upload/PercentDisplay.h"
#include "upload/ServiceSettings.h"
#include "upload/SignIn.h"
#include "upload/UploadRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace upload;

// Only the last path component's extension decides, in any letter case; .mp4 counts as QuickTime,
// and a bare ".mov" or a trailing extension yields no kind.
TEST(UploadRules, ClipKindByExtensionInAnyCase)
{
    struct Case
    {
        const char *path;
        std::optional<ClipKind> kind;
    } cases[] = {
        {"/d/A_00001.MOV", ClipKind::QuickTime},
        {"/d/a.mov", ClipKind::QuickTime},
        {"/d/a.Mov", ClipKind::QuickTime},
        {"/d/a.MP4", ClipKind::QuickTime},
        {"/d/a.AVI", ClipKind::Avi},
        {"/d/a.avi", ClipKind::Avi},
        {"/d/trip.avi/a.MOV", ClipKind::QuickTime}, // a folder name decides nothing
        {"/d/trip.mov/a.avi", ClipKind::Avi},
        {"/d/a.mov.txt", std::nullopt},
        {"/d/a.mkv", std::nullopt},
        {"/d/.mov", std::nullopt},
        {"/d/mov", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClipKindOf(c.path), c.kind) << c.path;
    // The prepared copy's name depends only on the kind.
    EXPECT_STREQ(PreparedCopyName(ClipKind::QuickTime), "temp.mov");
    EXPECT_STREQ(PreparedCopyName(ClipKind::Avi), "temp.avi");
}

TEST(UploadRules, HeadersInOrderWithTheTitleEncoded)
{
    // The title shows the encoding: "%" becomes %25, CR LF becomes %0D%0A, the two UTF-8 bytes
    // become %C3%A9, while spaces and ":" stay, so the title cannot start a new header line.
    auto h = UploadHeaders("tok123", "client-1", "key-2", "Trip 5%\r\nX-Evil: 1 \xc3\xa9", "trivex-b1");
    ASSERT_TRUE(h);
    // The expected lines, in this exact order; "Expect:" is sent with an empty value.
    const std::vector<std::string> expected = {
        "Expect:",
        "Authorization: GoogleLogin auth=tok123",
        "GData-Version: 2",
        "X-GData-Client: client-1",
        "X-GData-Key: key=key-2",
        "Slug: Trip 5%25%0D%0AX-Evil: 1 %C3%A9",
        "Content-Type: multipart/related; boundary=\"trivex-b1\"",
    };
    EXPECT_EQ(*h, expected);
    // Values that would end a header line are refused outright.
    EXPECT_FALSE(UploadHeaders("to\nken", "c", "k", "t", "b"));
    EXPECT_FALSE(UploadHeaders("token", "c\r", "k", "t", "b"));
    EXPECT_FALSE(UploadHeaders("token", "c", "k\n", "t", "b"));
    // An empty token is refused like one holding a line break.
    EXPECT_FALSE(UploadHeaders("", "c", "k", "t", "b"));
}

TEST(UploadRules, BodyLayoutAroundTheClip)
{
    // The title holds all five XML special characters, each of which must be escaped in the title
    // element.
    const std::string head = BodyHead(ClipKind::Avi, "a<b>&\"c'", "example-1");
    // rfind(x, 0) == 0 is a starts-with test: the head opens with a line feed and the delimiter.
    EXPECT_EQ(head.rfind("\n--example-1\nContent-Type: application/atom+xml; charset=UTF-8\n\n<?xml version=\"1.0\"?>", 0),
              0u);
    EXPECT_NE(head.find("<media:title type=\"plain\">a&lt;b&gt;&amp;&quot;c&apos;</media:title>"), std::string::npos);
    EXPECT_NE(head.find("\nCarVideo in youtube\n"), std::string::npos);
    EXPECT_NE(head.find(">Travel"), std::string::npos);
    EXPECT_NE(head.find("<media:keywords>car , video</media:keywords>"), std::string::npos);
    // The head must end with the clip part's own header, so the clip bytes follow it directly.
    const std::string avi = "</entry>\n\n--example-1\nContent-Type: video/avi\nContent-Transfer-Encoding: binary\n\n";
    EXPECT_EQ(head.substr(head.size() - avi.size()), avi);
    const std::string mov = BodyHead(ClipKind::QuickTime, "t", "example-1");
    EXPECT_NE(mov.find("\nContent-Type: video/quicktime\nContent-Transfer-Encoding: binary\n\n"), std::string::npos);
    // The tail closes the multipart body with the boundary followed by "--".
    EXPECT_EQ(BodyTail("example-1"), "\n--example-1--\n\n");
}

TEST(UploadRules, EachUploadHasItsOwnBoundary)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string b = NewBoundary();
        // Seven characters of "trivex-" and 32 lowercase hex digits; all 64 must differ.
        ASSERT_EQ(b.size(), 7u + 32u) << b;
        EXPECT_EQ(b.rfind("trivex-", 0), 0u) << b;
        EXPECT_EQ(b.find_first_not_of("0123456789abcdef", 7), std::string::npos) << b;
        seen.insert(b);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(UploadRules, BoundaryIsLookedForInTheWholeClip)
{
    // The folder name holds the pid, so parallel runs do not share files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("upload-rules-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string b = "trivex-0123";
    const std::string delimiter = "\n--" + b;
    const size_t block = size_t(1) << 20; // the reader's block size
    // Each call truncates and rewrites the file, so every case starts from its own bytes.
    auto file = [&](const std::string &name, const std::string &bytes) {
        std::ofstream((dir / name).string(), std::ios::binary) << bytes;
        return (dir / name).string();
    };
    struct Case
    {
        const char *what;
        std::string bytes;
        BoundaryCheck result;
    } cases[] = {
        {"empty", "", BoundaryCheck::Absent},
        {"clip bytes alone", std::string(3 * block, 'x'), BoundaryCheck::Absent},
        {"the boundary without its line feed", "--" + b + std::string(100, 'x'), BoundaryCheck::Absent},
        {"a shorter boundary", std::string(10, 'x') + "\n--trivex-012" + "x", BoundaryCheck::Absent},
        {"at the start", delimiter + "rest", BoundaryCheck::Present},
        {"at the very end", std::string(block, 'x') + delimiter, BoundaryCheck::Present},
        // Split between two reads: the first bytes end one block, the rest start the next.
        {"across two blocks", std::string(block - 5, 'x') + delimiter + std::string(10, 'x'), BoundaryCheck::Present},
    };
    // Left false for the cases; set to true only for the final check.
    std::atomic<bool> cancel{false};
    for (const auto &c : cases)
        EXPECT_EQ(BoundaryAbsentFrom(file("clip", c.bytes), b, cancel), c.result) << c.what;

    // A symlink to a readable clip, a FIFO and a missing path must each be Unreadable, not
    // scanned.
    const std::string clip = file("clip", std::string(100, 'x'));
    std::filesystem::create_symlink(clip, dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(BoundaryAbsentFrom((dir / "link").string(), b, cancel), BoundaryCheck::Unreadable);
    EXPECT_EQ(BoundaryAbsentFrom((dir / "fifo").string(), b, cancel), BoundaryCheck::Unreadable);
    EXPECT_EQ(BoundaryAbsentFrom((dir / "missing").string(), b, cancel), BoundaryCheck::Unreadable);
    // A cancel already set before the scan yields Cancelled, not a scan result.
    cancel = true;
    EXPECT_EQ(BoundaryAbsentFrom(clip, b, cancel), BoundaryCheck::Cancelled);
    // Not reached if the ASSERT on mkfifo fails, which leaves the folder behind.
    std::filesystem::remove_all(dir);
}

TEST(UploadRules, SignInFormCarriesEveryByte)
{
    // Form encoding of every byte: "@" to %40, space to "+", "&" to %26, "=" to %3D, "+" to %2B,
    // "%" to %25, and the UTF-8 bytes to %C3%A9.
    EXPECT_EQ(SignInForm("me@example.org", "a b&c=d+e%f\xc3\xa9"),
              "accountType=HOSTED_OR_GOOGLE&Email=me%40example.org&Passwd=a+b%26c%3Dd%2Be%25f%C3%A9"
              "&service=youtube&source=gtest1.0");
}

TEST(UploadRules, TokenIsTheAuthLineUpToItsEnd)
{
    struct Case
    {
        std::string answer;
        std::optional<std::string> token;
    } cases[] = {
        {"SID=1\nLSID=2\nAuth=abc-DEF_1\n", "abc-DEF_1"},
        {"SID=1\r\nAuth=abc\r\n", "abc"},
        {"Auth=abc", "abc"},          // no final line feed: no character lost
        {"Auth=abc\nMore=1\n", "abc"}, // only its own line
        {"SID=1\nXAuth=abc\n", std::nullopt},
        {"SID=1\nLSID=2\n", std::nullopt},
        {"Auth=\n", std::nullopt},
        {"Auth=ab\x01" "c\n", std::nullopt},
        {"Auth=ab\rc\n", std::nullopt},
        {"", std::nullopt},
    };
    // The token is the text after "Auth=" at the start of a line, up to CR, LF or the end of the
    // text; an empty value, a control byte or a bare CR inside it means no token.
    for (const auto &c : cases)
        EXPECT_EQ(ParseAuthToken(c.answer), c.token) << c.answer;
    // Both the empty string and "NULL" count as no token.
    EXPECT_FALSE(HoldsToken(""));
    EXPECT_FALSE(HoldsToken("NULL"));
    EXPECT_TRUE(HoldsToken("abc"));
}

TEST(UploadRules, DigitsAtChosenPercentages)
{
    // Four controls: hundreds, tens, units, then the percent sign; a leading zero is blank, -3 is
    // drawn like 0 and 250 like 100.
    const int blank = kBlankBitmap, sign = kPercentSignBitmap;
    struct Case
    {
        int percent;
        std::array<int, 4> bitmaps;
    } cases[] = {
        {0, {blank, blank, 183, sign}},   {5, {blank, blank, 189, sign}}, {10, {blank, 185, 183, sign}},
        {37, {blank, 186, 191, sign}},    {42, {blank, 188, 187, sign}},  {99, {blank, 193, 193, sign}},
        {100, {185, 183, 183, sign}},     {-3, {blank, blank, 183, sign}}, {250, {185, 183, 183, sign}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PercentBitmaps(c.percent), c.bitmaps) << c.percent;

    // Only what changed is drawn; after forget() everything is drawn again.
    PercentDisplay d;
    EXPECT_EQ(d.update(37).size(), 4u);
    EXPECT_EQ(d.update(38), (std::vector<PercentDisplay::Change>{{1031, 192}}));
    EXPECT_TRUE(d.update(38).empty());
    // Blanking skips the hundreds control, which was blank already, and leaves the sign, so only
    // three changes are returned.
    EXPECT_EQ(d.blank().size(), 3u); // the hundreds were blank already
    d.forget();
    EXPECT_EQ(d.update(0).size(), 4u);
}

TEST(UploadRules, EmptySettingsConfigureNothing)
{
    // A default ServiceSettings yields no endpoint and no upload.
    ServiceSettings s;
    EXPECT_EQ(s.signInEndpoint(), "");
    EXPECT_FALSE(s.uploadConfigured());
    s.signInUrl = "http://127.0.0.1:1";
    EXPECT_EQ(s.signInEndpoint(), ""); // never in clear
    s.signInUrl = "https://127.0.0.1:8443/";
    // A trailing slash in the URL is not doubled when accounts/ClientLogin is appended.
    EXPECT_EQ(s.signInEndpoint(), "https://127.0.0.1:8443/accounts/ClientLogin");
    s.uploadUrl = "https://127.0.0.1:8443/feeds/api/users/default/uploads";
    EXPECT_FALSE(s.uploadConfigured()); // no client id and key yet
    s.clientId = "c";
    s.developerKey = "k";
    EXPECT_TRUE(s.uploadConfigured());
    // A line break in the key makes the upload count as not configured again.
    s.developerKey = "k\r\nX: y";
    EXPECT_FALSE(s.uploadConfigured());
}
