/*
 * Tests the media generator. It checks that drawn frame marks read back from YUV and packed RGB
 * pictures at many sizes, layouts and placements. It also checks that written clips, drives and
 * logs decode to the expected frames, key frames, audio clicks, cues and file sets. Picture draws
 * a frame in YUV 4:2:0 and converts it to packed RGB for the RGB readers. DriveTest writes one
 * two-clip drive once per suite and shares it read-only, while the WriteClip tests write into
 * their own scratch folders and inspect the results through DecodeClip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "MediaDecode.h"
#include "sample-drive/MediaGen.h"

namespace {

using namespace trivex::mediagen;
using mediatest::DecodeClip;
using mediatest::DecodedClip;
using mediatest::TempDir;

// A picture in planar YUV 4:2:0 with the generator's drawing.
struct Picture
{
    int w, h;
    std::vector<uint8_t> y, u, v;
    // Y is w*h bytes, and U and V are each (w/2)*(h/2), with strides to match.
    Picture(int width, int height, int index, Camera camera)
        : w(width), h(height), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size())
    {
        uint8_t *planes[3] = {y.data(), u.data(), v.data()};
        int strides[3] = {w, w / 2, w / 2};
        DrawFrame(planes, strides, w, h, index, camera, index / 30.0, "");
    }
    // Packed RGB/BGR with bpp bytes per pixel, optionally bottom-up, optionally scaled (nearest).
    std::vector<uint8_t> Rgb(PixelOrder order, int bpp, bool bottomUp, int outW, int outH) const
    {
        std::vector<uint8_t> out(size_t(outW) * outH * bpp, 0);
        for (int oy = 0; oy < outH; ++oy) {
            for (int ox = 0; ox < outW; ++ox) {
                const int sx = ox * w / outW, sy = oy * h / outH;
                const double Y = y[sy * w + sx] - 16, U = u[(sy / 2) * (w / 2) + sx / 2] - 128.0,
                             V = v[(sy / 2) * (w / 2) + sx / 2] - 128.0;
                auto c = [](double x) { return uint8_t(std::clamp(x, 0.0, 255.0)); };
                // These are the usual limited-range YUV-to-RGB coefficients, clamped to 0..255.
                const uint8_t r = c(1.164 * Y + 1.596 * V), g = c(1.164 * Y - 0.392 * U - 0.813 * V),
                              b = c(1.164 * Y + 2.017 * U);
                // Bottom-up output stores row oy at row outH-1-oy. With bpp 4, the fourth byte of
                // each pixel stays 0.
                uint8_t *p = &out[(size_t(bottomUp ? outH - 1 - oy : oy) * outW + ox) * bpp];
                p[0] = order == PixelOrder::Rgb ? r : b;
                p[1] = g;
                p[2] = order == PixelOrder::Rgb ? b : r;
            }
        }
        return out;
    }
};

// The cases span a 40x40 picture, a 1366x768 one whose width is not a multiple of 16,
// kMaxFrameIndex and index 65536.
TEST(FrameMark, DrawnMarkReadsBackAtEverySize)
{
    struct Case
    {
        int w, h, index;
        Camera camera;
    } cases[] = {{160, 90, 0, Camera::Front},      {160, 90, 1, Camera::Rear},
                 {320, 180, 12345, Camera::Front}, {1280, 720, kMaxFrameIndex, Camera::Rear},
                 {40, 40, 77, Camera::Front},      {1366, 768, 65536, Camera::Front}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " #" << c.index);
        Picture pic(c.w, c.h, c.index, c.camera);
        // The stride equals the width because Picture's luma plane has no row padding.
        FrameMark mark = ReadFrameMark(pic.y.data(), c.w, c.w, c.h);
        EXPECT_EQ(mark.index, c.index);
        EXPECT_EQ(mark.camera, c.camera);
    }
}

TEST(FrameMark, ReadsPackedPixelsInEveryLayoutAndScale)
{
    Picture pic(320, 180, 4242, Camera::Rear);
    struct Case
    {
        PixelOrder order;
        int bpp;
        bool bottomUp;
        int w, h;
    } cases[] = {{PixelOrder::Rgb, 3, false, 320, 180},
                 {PixelOrder::Bgr, 3, true, 320, 180},
                 {PixelOrder::Bgr, 4, false, 995, 559},
                 {PixelOrder::Rgb, 4, true, 161, 91}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << (c.bottomUp ? " bottom-up " : " ") << c.w << "x" << c.h);
        std::vector<uint8_t> rgb = pic.Rgb(c.order, c.bpp, c.bottomUp, c.w, c.h);
        // The stride is w*bpp since Rgb packs rows with no padding. The 995x559 and 161x91 cases
        // make the scale factor non-integer.
        EXPECT_EQ(ReadFrameIndexRgb(rgb.data(), c.w * c.bpp, c.w, c.h, c.bpp, c.order, c.bottomUp), 4242);
        EXPECT_EQ(ReadFrameMarkRgb(rgb.data(), c.w * c.bpp, c.w, c.h, c.bpp, c.order, c.bottomUp).camera,
                  Camera::Rear);
        // Read upside down, it is no mark at all.
        EXPECT_EQ(ReadFrameIndexRgb(rgb.data(), c.w * c.bpp, c.w, c.h, c.bpp, c.order, !c.bottomUp), -1);
    }
}

TEST(FrameMark, FindsThePictureInsideALetterboxedGrab)
{
    Picture pic(320, 180, 999, Camera::Front);
    // Luma plane placed off-centre in a larger black (limited-range) plane.
    std::vector<uint8_t> plane(400 * 300, 16);
    // Copies the 320x180 luma into the 400x300 plane at column 37, row 51, leaving black all
    // around it.
    for (int y = 0; y < 180; ++y) {
        std::copy(pic.y.begin() + y * 320, pic.y.begin() + (y + 1) * 320,
                  plane.begin() + (51 + y) * 400 + 37);
    }
    EXPECT_EQ(FindFrameMark(plane.data(), 400, 400, 300).index, 999);
    // Reading at the fixed position fails here, so only the searching reader finds the mark.
    EXPECT_EQ(ReadFrameIndex(plane.data(), 400, 400, 300), -1);

    // Scaled up into a bottom-up BGRA window grab with black bars.
    const int gw = 800, gh = 600, pw = 640, ph = 360, px = 80, py = 120;
    // The picture is scaled 2x to 640x360 and placed at (80,120) in an 800x600 grab. Source row y
    // lands at grab row gh-1-(py+y), which makes the grab bottom-up.
    std::vector<uint8_t> scaled = pic.Rgb(PixelOrder::Bgr, 4, false, pw, ph);
    std::vector<uint8_t> grab(size_t(gw) * gh * 4, 0);
    for (int y = 0; y < ph; ++y) {
        std::copy(scaled.begin() + size_t(y) * pw * 4, scaled.begin() + size_t(y + 1) * pw * 4,
                  grab.begin() + (size_t(gh - 1 - (py + y)) * gw + px) * 4);
    }
    FrameMark mark = FindFrameMarkRgb(grab.data(), gw * 4, gw, gh, 4, PixelOrder::Bgr, true);
    EXPECT_EQ(mark.index, 999);
    EXPECT_EQ(mark.camera, Camera::Front);

    std::vector<uint8_t> black(size_t(gw) * gh * 4, 0);
    // An all-zero grab holds no mark, so the search must return index -1.
    EXPECT_EQ(FindFrameMarkRgb(black.data(), gw * 4, gw, gh, 4, PixelOrder::Bgr, true).index, -1);
}

TEST(FrameMark, RejectsPicturesWithoutAValidMark)
{
    // Uniform black, uniform grey and a null plane must all read as -1.
    std::vector<uint8_t> black(160 * 90, 16), grey(160 * 90, 128);
    EXPECT_EQ(ReadFrameIndex(black.data(), 160, 160, 90), -1);
    EXPECT_EQ(ReadFrameIndex(grey.data(), 160, 160, 90), -1);
    EXPECT_EQ(ReadFrameIndex(nullptr, 160, 160, 90), -1);

    // One data block flipped in both rows: still complementary, but the parity fails.
    Picture pic(160, 90, 100, Camera::Front);
    // Inverts luma in rows 0..15, columns 40..47. Pixels above 128 become 16 and the rest become
    // 235.
    for (int y = 0; y < 16; ++y) {
        for (int x = 5 * 8; x < 6 * 8; ++x) {
            uint8_t &p = pic.y[y * 160 + x];
            p = p > 128 ? 16 : 235;
        }
    }
    EXPECT_EQ(ReadFrameIndex(pic.y.data(), 160, 160, 90), -1);
}

// Returns consecutive integers starting at from. For example, Sequence(2, 3) is {2, 3, 4}, and
// count 0 gives an empty vector.
std::vector<int> Sequence(int from, int count)
{
    std::vector<int> v(count);
    for (int i = 0; i < count; ++i) {
        v[i] = from + i;
    }
    return v;
}

// Requires exactly one onset per second, each within 10 ms of a whole second. For example, 3
// seconds needs onsets near 0, 1 and 2.
void ExpectClicksAtWholeSeconds(const DecodedClip &d, int seconds)
{
    ASSERT_EQ(d.clickOnsets.size(), size_t(seconds));
    for (int s = 0; s < seconds; ++s) {
        EXPECT_NEAR(d.clickOnsets[s], s, 0.01) << "click " << s;
    }
}

// One small drive shared by the tests that only read it.
class DriveTest : public testing::Test
{
protected:
    // Runs once before the suite's tests. A failed WriteDrive is reported with error_.
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        DriveOptions o;
        o.outDir = dir_->path();
        o.clips = 2;
        // Three seconds per clip, and the tests below expect 90 pictures, 30 per second.
        o.clip.seconds = 3;
        o.clip.width = 160;
        o.clip.height = 90;
        // The rear camera has its own size, so the size check can tell the two files apart.
        o.rearWidth = 320;
        o.rearHeight = 180;
        ASSERT_TRUE(WriteDrive(o, &written_, &error_)) << error_;
    }
    static void TearDownTestSuite()
    {
        // Deleting the TempDir here happens only after every test in the suite has run.
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir *dir_;
    static std::vector<std::string> written_;
    static std::string error_;
};
TempDir *DriveTest::dir_ = nullptr;
std::vector<std::string> DriveTest::written_;
std::string DriveTest::error_;

TEST_F(DriveTest, WritesFrontRearAndLogPerClipWithFiveDigitNumbers)
{
    // Each clip gives a front MOV, a rear MOV with an R suffix, then its log, numbered with five
    // digits. written_ must list them in exactly this order.
    const std::vector<std::string> expected = {*dir_ / "REC_00001.MOV",  *dir_ / "REC_00001R.MOV",
                                               *dir_ / "REC_00001.nmea", *dir_ / "REC_00002.MOV",
                                               *dir_ / "REC_00002R.MOV", *dir_ / "REC_00002.nmea"};
    EXPECT_EQ(written_, expected);
    for (const std::string &path : expected) {
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
}

TEST_F(DriveTest, LogsContinueOneDriveAcrossClips)
{
    trivex::nmeagen::NmeaOptions gps;
    gps.seconds = 3;
    // Clip 2's log must equal a log started 3 s into the drive, so it continues where clip 1's
    // three seconds ended.
    EXPECT_EQ(mediatest::ReadFile(*dir_ / "REC_00001.nmea"), trivex::nmeagen::MakeNmeaLog(gps));
    gps.driveOffset = 3;
    EXPECT_EQ(mediatest::ReadFile(*dir_ / "REC_00002.nmea"), trivex::nmeagen::MakeNmeaLog(gps));
}

TEST_F(DriveTest, EveryFrameCarriesItsIndexAndCamera)
{
    for (const char *name : {"REC_00001.MOV", "REC_00001R.MOV", "REC_00002.MOV"}) {
        SCOPED_TRACE(name);
        // The rear flag comes from the R suffix of the name.
        const bool rear = std::string(name).find("R.MOV") != std::string::npos;
        DecodedClip d = DecodeClip(*dir_ / name);
        ASSERT_TRUE(d.opened);
        EXPECT_EQ(d.videoStreams, 1);
        EXPECT_EQ(d.audioStreams, 1);
        // Three seconds at 30 per second gives indices 0..89.
        EXPECT_EQ(d.indices, Sequence(0, 90));
        EXPECT_EQ(std::count(d.cameras.begin(), d.cameras.end(), rear ? Camera::Rear : Camera::Front), 90);
        EXPECT_EQ(d.sizes.front(), rear ? std::make_pair(320, 180) : std::make_pair(160, 90));
        // A key frame every second.
        ASSERT_EQ(d.keyPackets.size(), 90u);
        for (size_t i = 0; i < d.keyPackets.size(); ++i) {
            // Key packets fall on every 30th packet: 0, 30 and 60.
            EXPECT_EQ(d.keyPackets[i], i % 30 == 0) << "packet " << i;
        }
        EXPECT_EQ(d.channels, 2);
        EXPECT_EQ(d.sampleRate, 48000);
        // The total duration must be within 0.03 s of 3 s. At 48 kHz, that is 144000 ± 1440
        // samples.
        EXPECT_NEAR(double(d.samples) / d.sampleRate, 3.0, 0.03);
        ExpectClicksAtWholeSeconds(d, 3);
    }
}

// Each case adjusts options for a 160x90, 2-second clip, writes it over the same path and checks
// the decode. The video cases expect 60 pictures.
TEST(WriteClip, OptionsShapeTheStreams)
{
    TempDir dir;
    struct Case
    {
        const char *name;
        void (*set)(ClipOptions &);
        void (*check)(const DecodedClip &);
    } cases[] = {
        {"no-audio", [](ClipOptions &o) { o.audio = false; },
         [](const DecodedClip &d) {
             EXPECT_EQ(d.audioStreams, 0);
             EXPECT_EQ(d.indices, Sequence(0, 60));
         }},
        {"audio-only 5.1 44.1k",
         [](ClipOptions &o) {
             o.video = false;
             o.channels = 6;
             o.sampleRate = 44100;
         },
         [](const DecodedClip &d) {
             EXPECT_EQ(d.videoStreams, 0);
             EXPECT_EQ(d.channels, 6);
             EXPECT_EQ(d.sampleRate, 44100);
             // Without video, the clicks are timed from the audio start and still fall at 0 and 1
             // s.
             ExpectClicksAtWholeSeconds(d, 2);
         }},
        {"mono", [](ClipOptions &o) { o.channels = 1; },
         [](const DecodedClip &d) {
             EXPECT_EQ(d.channels, 1);
             ExpectClicksAtWholeSeconds(d, 2);
         }},
        {"gop 7", [](ClipOptions &o) { o.gop = 7; },
         [](const DecodedClip &d) {
             ASSERT_EQ(d.keyPackets.size(), 60u);
             for (size_t i = 0; i < 60; ++i) {
                 // Key packets fall at 0, 7, 14 and so on up to 56.
                 EXPECT_EQ(d.keyPackets[i], i % 7 == 0) << i;
             }
         }},
        {"29.97 fps",
         [](ClipOptions &o) {
             o.fpsNum = 30000;
             o.fpsDen = 1001;
         },
         [](const DecodedClip &d) { EXPECT_EQ(d.indices, Sequence(0, 60)); }},
        {"size change",
         [](ClipOptions &o) {
             o.sizeChangeFrame = 25;
             o.changedWidth = 320;
             o.changedHeight = 180;
         },
         [](const DecodedClip &d) {
             EXPECT_EQ(d.indices, Sequence(0, 60));
             ASSERT_EQ(d.sizes.size(), 60u);
             // The change takes effect exactly at frame 25, so index 24 has the old size and index
             // 25 the new one.
             EXPECT_EQ(d.sizes[24], std::make_pair(160, 90));
             EXPECT_EQ(d.sizes[25], std::make_pair(320, 180));
             EXPECT_EQ(d.sizes[59], std::make_pair(320, 180));
         }},
        {"bad audio", [](ClipOptions &o) { o.badAudio = true; },
         [](const DecodedClip &d) {
             EXPECT_EQ(d.audioStreams, 1);
             // The audio stream is present but yields no frame, while the video still decodes in
             // full.
             EXPECT_EQ(d.audioFrames, 0);
             EXPECT_GT(d.audioErrors, 0);
             EXPECT_EQ(d.indices, Sequence(0, 60));
         }},
        {"subtitles", [](ClipOptions &o) { o.subtitles = true; },
         [](const DecodedClip &d) {
             EXPECT_EQ(d.subtitleCodec, "mov_text");
             // There is one cue per second, and empty end-of-cue samples add nothing to the list.
             EXPECT_EQ(d.cues, (std::vector<std::string>{"SUB 00:00:00", "SUB 00:00:01"}));
             EXPECT_EQ(d.indices, Sequence(0, 60));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipOptions o;
        o.width = 160;
        o.height = 90;
        o.seconds = 2;
        c.set(o);
        const std::string path = dir / "clip.MOV";
        std::string error;
        ASSERT_TRUE(WriteClip(path, o, &error)) << error;
        DecodedClip d = DecodeClip(path);
        ASSERT_TRUE(d.opened);
        c.check(d);
    }
}

TEST(WriteClip, OtherContainersCarryTheSameFrames)
{
    TempDir dir;
    for (const char *container : {"mp4", "mkv", "ts"}) {
        for (bool sizeChange : {false, true}) {
            // Each container is written with and without a size change at frame 10. The 1-second
            // clip must give pictures 0..29 and one click at 0 s, and after the change its last
            // picture is 240x136.
            SCOPED_TRACE(testing::Message() << container << (sizeChange ? " with size change" : ""));
            ClipOptions o;
            o.width = 160;
            o.height = 90;
            o.seconds = 1;
            o.container = container;
            if (sizeChange) {
                o.sizeChangeFrame = 10;
                o.changedWidth = 240;
                o.changedHeight = 136;
            }
            const std::string path = dir / ("clip" + ClipExtension(container));
            std::string error;
            ASSERT_TRUE(WriteClip(path, o, &error)) << error;
            DecodedClip d = DecodeClip(path);
            EXPECT_EQ(d.indices, Sequence(0, 30));
            ExpectClicksAtWholeSeconds(d, 1);
            if (sizeChange) {
                ASSERT_EQ(d.sizes.size(), 30u);
                EXPECT_EQ(d.sizes[29], std::make_pair(240, 136));
            }
        }
    }
}

TEST(WriteClip, DamageOptions)
{
    TempDir dir;
    ClipOptions o;
    o.width = 160;
    o.height = 90;
    o.seconds = 4;
    o.faststart = true;
    const std::string clean = dir / "clean.MOV";
    ASSERT_TRUE(WriteClip(clean, o));
    const std::string cleanBytes = mediatest::ReadFile(clean);

    // Garbage: same size, a run of changed bytes inside, the file still opens.
    ClipOptions g = o;
    g.garbageBytes = 3000;
    const std::string garbled = dir / "garbled.MOV";
    ASSERT_TRUE(WriteClip(garbled, g));
    const std::string garbledBytes = mediatest::ReadFile(garbled);
    ASSERT_EQ(garbledBytes.size(), cleanBytes.size());
    // Trims the equal prefix and suffix, so the remaining span runs from the first to the last
    // differing byte.
    size_t first = 0, last = cleanBytes.size();
    while (first < last && cleanBytes[first] == garbledBytes[first]) {
        ++first;
    }
    while (last > first && cleanBytes[last - 1] == garbledBytes[last - 1]) {
        --last;
    }
    // The span can be a little under 3000 when garbage bytes at its ends happen to equal the
    // originals, hence the 2900 floor.
    EXPECT_GT(last - first, 2900u);
    EXPECT_LE(last - first, 3000u);
    // The damaged run must lie within the middle half of the file.
    EXPECT_GT(first, cleanBytes.size() / 4);
    EXPECT_LT(last, cleanBytes.size() * 3 / 4);
    DecodedClip dg = DecodeClip(garbled);
    EXPECT_TRUE(dg.opened);
    // The damage shows in the decoded indices, but decoding still starts at picture 0.
    EXPECT_NE(dg.indices, Sequence(0, 120));
    EXPECT_EQ(dg.indices.front(), 0);

    // Truncated: opens with its index, but the pictures stop early.
    ClipOptions t = o;
    t.faststart = false;
    t.truncateAt = 0.5;
    const std::string cut = dir / "cut.MOV";
    ASSERT_TRUE(WriteClip(cut, t));
    // The cut file's size must be within 1% of half the clean file's size.
    EXPECT_NEAR(double(std::filesystem::file_size(cut)), cleanBytes.size() * 0.5, cleanBytes.size() * 0.01);
    DecodedClip dt = DecodeClip(cut);
    ASSERT_TRUE(dt.opened);
    // Between 20 and 110 of the 120 pictures must decode, and the first 20 must be intact and in
    // order.
    ASSERT_GT(dt.indices.size(), 20u);
    EXPECT_LT(dt.indices.size(), 110u);
    EXPECT_EQ(std::vector<int>(dt.indices.begin(), dt.indices.begin() + 20), Sequence(0, 20));
}

TEST(WriteClip, RejectsBadOptions)
{
    TempDir dir;
    struct Case
    {
        const char *name;
        void (*set)(ClipOptions &);
    } cases[] = {
        {"odd size", [](ClipOptions &o) { o.width = 161; }},
        {"tiny", [](ClipOptions &o) { o.height = 20; }},
        {"no streams",
         [](ClipOptions &o) {
             o.video = false;
             o.audio = false;
         }},
        {"channels", [](ClipOptions &o) { o.channels = 3; }},
        {"container", [](ClipOptions &o) { o.container = "avi"; }},
        {"subtitles in ts",
         [](ClipOptions &o) {
             o.container = "ts";
             o.subtitles = true;
         }},
        {"truncate", [](ClipOptions &o) { o.truncateAt = 1.5; }},
        {"junk audio in mkv",
         [](ClipOptions &o) {
             o.container = "mkv";
             o.badAudio = true;
         }},
        {"length", [](ClipOptions &o) { o.seconds = 0; }},
    };
    // Each case changes defaults in one way that WriteClip must refuse, with a non-empty message.
    for (const Case &c : cases) {
        ClipOptions o;
        c.set(o);
        std::string error;
        EXPECT_FALSE(WriteClip(dir / "x.MOV", o, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    std::string error;
    // Writing into a folder that does not exist fails, and the message names that folder.
    EXPECT_FALSE(WriteClip(dir / "missing/folder/x.MOV", ClipOptions{}, &error));
    EXPECT_NE(error.find("missing/folder"), std::string::npos) << error;
}

// Two drives written with identical options must match byte for byte, file by file. Two clips with
// three files each give 6 files.
TEST(WriteDrive, SameOptionsGiveTheSameBytes)
{
    TempDir a, b;
    for (TempDir *dir : {&a, &b}) {
        DriveOptions o;
        o.outDir = dir->path();
        o.clips = 2;
        o.clip.seconds = 2;
        o.clip.width = 160;
        o.clip.height = 90;
        o.clip.subtitles = true;
        ASSERT_TRUE(WriteDrive(o));
    }
    int compared = 0;
    for (const auto &entry : std::filesystem::directory_iterator(a.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(mediatest::ReadFile(a / name), mediatest::ReadFile(b / name)) << name;
        ++compared;
    }
    EXPECT_EQ(compared, 6);
}

} // namespace
